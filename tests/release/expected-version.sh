# Sourced by the release tests: what the build's version must be, worked out
# here from git on its own: $version, $commit and $numbers (the four numbers
# of the fixed file version, dotted).
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
described="$(git -C "$root" describe --tags --always --dirty 2>/dev/null)" || described=unknown
commit="$(git -C "$root" rev-parse HEAD 2>/dev/null)" || commit=unknown
[ "$described" = unknown ] && commit=unknown
version="$described"
[[ $described =~ ^v[0-9] ]] && version="${described:1}"
numbers=0.0.0.0
if [[ $version =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)(-([0-9]+)-g[0-9a-f]+)?(-dirty)?$ ]]; then
  numbers="${BASH_REMATCH[1]}.${BASH_REMATCH[2]}.${BASH_REMATCH[3]}.${BASH_REMATCH[5]:-0}"
fi
