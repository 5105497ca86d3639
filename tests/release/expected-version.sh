# Sourced by the release tests: what the build's version must be, worked out
# here from VERSION and git on their own: $version, $commit and $numbers (the
# four numbers of the fixed file version, dotted).
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
described="$(git -C "$root" describe --tags --always --dirty 2>/dev/null)" || described=unknown
commit="$(git -C "$root" rev-parse HEAD 2>/dev/null)" || commit=unknown
[ "$described" = unknown ] && commit=unknown
version="$described"
[[ $described =~ ^v[0-9] ]] && version="${described:1}"
since=0
[[ $version =~ -([0-9]+)-g[0-9a-f]+(-dirty)?$ ]] && since="${BASH_REMATCH[1]}"
base="$(tr -d ' \t\r\n' <"$root/VERSION" 2>/dev/null)"
if [[ $base =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] && ! [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+(-dirty)?$ ]]; then
  dirty=""
  [[ $version == *-dirty ]] && dirty="-dirty"
  if [ "$commit" = unknown ]; then version="$base-dev"; else version="$base-dev+${commit:0:7}$dirty"; fi
fi
numbers=0.0.0.0
if [[ $version =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)(-dev(\+[0-9a-f]+)?)?(-([0-9]+)-g[0-9a-f]+)?(-dirty)?$ ]]; then
  numbers="${BASH_REMATCH[1]}.${BASH_REMATCH[2]}.${BASH_REMATCH[3]}.${BASH_REMATCH[7]:-$since}"
fi
