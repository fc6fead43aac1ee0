# Sourced by the demos (sh or bash) from their own folder, with $build set to
# a build tree or an installed prefix: sets the paths of the programs, the
# plug-in and the example files in either layout. `demo_need NAME PATH...`
# stops the demo when one of them is missing.
here=$(cd "$(dirname "$0")" && pwd)
if [ -x "$build/bin/vxskillserver" ]; then  # an installed tree
  skill=$build/bin/vxskillserver
  testd=$build/bin/vxtestd
  host=$build/bin/gdmhost
  config=$build/bin/vxgdmconfig
  plugin=$build/lib/libgdmvx_sh.so
  examples=$build/share/vx/examples
else
  skill=$build/skillserver/vxskillserver
  testd=$build/vxtestd/vxtestd
  host=$build/gdmhost/gdmhost
  config=$build/gdmconfig/vxgdmconfig
  plugin=$build/gdm/libgdmvx_sh.so
  examples=$here/../examples
fi

demo_need() {
  demo_name=$1
  shift
  for demo_path in "$@"; do
    [ -e "$demo_path" ] || { echo "$demo_name: $demo_path is not built" >&2; exit 1; }
  done
}
