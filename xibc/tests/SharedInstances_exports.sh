#!/bin/sh
# Checks that libxib ($1) exports the members of its container instances and keeps the
# file-level texts of its units private.
set -eu
lib="$1"
symbols=$(nm -DC --defined-only "$lib")
status=0
str='std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >'
expect() {
  if ! printf '%s\n' "$symbols" | grep -Fq -- "$1"; then
    echo "missing export: $1"
    status=1
  fi
}
# nm writes "A<B<C> >" but "A<B>".
close() {
  case "$1" in *'>') printf '%s >' "$1" ;; *) printf '%s>' "$1" ;; esac
}
for element in "$str" "_xmlNode*" "Xib::Hosting::Issue" "Xib::Provision::Issue" \
    "Xib::Provision::ReferencedResourceId" "Xib::Provision::ResourcesProvisionOrderConstraint" \
    "Xib::Registry::Package" "Xib::Registry::Resource"; do
  list="Xib::Util::SharedList<$(close "$element")"
  modlist="Xib::Util::SharedModifiableList<$(close "$element")"
  expect "$list::SharedList()"
  expect "$list::SharedList($list const&)"
  expect "$list::~SharedList()"
  expect "$list::operator=("
  expect "$list::begin() const"
  expect "$list::end() const"
  expect "$list::size() const"
  expect "$list::empty() const"
  expect "$modlist::SharedModifiableList()"
  expect "$modlist::~SharedModifiableList()"
  expect "$modlist::begin()"
  expect "$modlist::end()"
  expect "$modlist::push_back("
  expect "$modlist::clear()"
done
map="Xib::Util::SharedMap<$str, $str >"
modmap="Xib::Util::SharedModifiableMap<$str, $str >"
for member in "SharedMap()" "~SharedMap()" "operator=(" "begin()" "end()" "begin() const" \
    "end() const" "find($str const&) const" "operator[]($str const&) const" "size() const" \
    "empty() const" "asUnorderedList() const"; do
  expect "$map::$member"
done
for member in "SharedModifiableMap()" "SharedModifiableMap($map const&)" "~SharedModifiableMap()" \
    "operator=(" "begin()" "end()" "find($str const&)" "find($str const&) const" \
    "insert($str const&, $str const&)" "insert(std::pair<$str, $str > const&)" \
    "erase($str const&)"; do
  expect "$modmap::$member"
done
# The application handles: copy, assignment and destruction.
for class in "Xib::Registry::Application" "Xib::Registry::ApplicationBrowser" \
    "Xib::Registry::ApplicationBrowser::Filter"; do
  name="${class##*::}"
  expect "$class::$name($class const&)"
  expect "$class::operator=($class const&)"
  expect "$class::~$name()"
done
if printf '%s\n' "$symbols" | grep -q 'Xib::Names::'; then
  echo "file-level texts are exported"
  status=1
fi
exit $status
