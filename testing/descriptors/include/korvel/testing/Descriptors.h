// Package descriptors (APP-META.xml) for the tests and benchmarks of every deliverable: a
// builder for a descriptor of the current standard made of its parts, the named descriptors
// that tests share, and the descriptor files of descriptorFile().
#pragma once

#include <optional>
#include <string>

namespace korvel::testing::descriptors {

// The standard's namespace.
inline constexpr const char* kNamespace = "http://xibpkg.org/ns/1";

// The parts of a descriptor, written in this order under the root "application".
struct Package {
  std::string spec = "1.2";  // the root's "version"; empty leaves it out
  std::string id;            // empty: no "id" element
  std::string name = "Pkg";
  std::string version = "1.0";
  std::string release = "1";
  std::string head;  // elements after "release" (upgrade, master-package, ...)
  std::string presentation = "<summary>s</summary>";  // the children of "presentation"
  std::optional<std::string> globals;  // the children of "global-settings"; none: no element
  std::string services = "<service id=\"main\"/>";  // the top-level services
  std::string tail;                                 // after the services
};

inline std::string text(const Package& p) {
  std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<application xmlns=\"" +
                  std::string(kNamespace) + "\"";
  if (!p.spec.empty()) t += " version=\"" + p.spec + "\"";
  t += ">";
  if (!p.id.empty()) t += "<id>" + p.id + "</id>";
  t += "<name>" + p.name + "</name><version>" + p.version + "</version><release>" + p.release +
       "</release>" + p.head + "<presentation>" + p.presentation + "</presentation>";
  if (p.globals) t += "<global-settings>" + *p.globals + "</global-settings>";
  return t + p.services + p.tail + "</application>";
}

// The path of a descriptor file of testing/descriptors ("package-1.0.xml", ...).
inline std::string descriptorFile(const std::string& name) {
  return std::string(KORVEL_TEST_DESCRIPTORS) + "/" + name;
}

// "Shop" 2.0: the global settings "admin_name" and the password "admin_password"; a service
// "web" (setting "title") and below it a service "db" ("db_name", the password
// "db_password").
inline const std::string& shop() {
  static const std::string t = [] {
    Package p;
    p.spec = "1.1";
    p.id = "6f1b0b7e-3d2a-4c55-9a1e-4b2f8e0c1d20";
    p.name = "Shop";
    p.version = "2.0";
    p.presentation = "<summary>A shop</summary>";
    p.globals =
        "<setting id=\"admin_name\" type=\"string\"><name>Admin</name></setting>"
        "<setting id=\"admin_password\" type=\"password\"><name>Password</name></setting>";
    p.services =
        "<service id=\"web\" class=\"service\"><presentation><name>Web</name></presentation>"
        "<settings><setting id=\"title\" type=\"string\"><name>Title</name></setting>"
        "</settings><service id=\"db\" class=\"service\"><presentation><name>Database</name>"
        "</presentation><settings>"
        "<setting id=\"db_name\" type=\"string\"><name>Name</name></setting>"
        "<setting id=\"db_password\" type=\"password\"><name>Password</name></setting>"
        "</settings></service></service>";
    return text(p);
  }();
  return t;
}

// "Shop" without global settings, a series of its own: the services of shop().
inline const std::string& webAndDatabase() {
  static const std::string t = [] {
    Package p;
    p.spec = "1.1";
    p.id = "3c0a52f4-9f0e-4bd2-a0a9-0c1f3f6f8a10";
    p.name = "Shop";
    p.version = "2.0";
    p.presentation = "<summary>A shop</summary>";
    const std::string& all = shop();
    const std::size_t from = all.find("<service ");
    p.services = all.substr(from, all.rfind("</application>") - from);
    return text(p);
  }();
  return t;
}

// "Board" 1.0: a service "web" with the string setting "title" and the password "secret".
inline const std::string& board() {
  static const std::string t = [] {
    Package p;
    p.spec = "1.1";
    p.id = "7b1d3e52-1c1e-4f7e-9d55-3a5f0c2b9e01";
    p.name = "Board";
    p.presentation = "<summary>A board</summary>";
    p.services =
        "<service id=\"web\" class=\"service\"><presentation><name>Web</name></presentation>"
        "<settings><setting id=\"title\" type=\"string\"><name>Title</name></setting>"
        "<setting id=\"secret\" type=\"password\"><name>Secret</name></setting>"
        "</settings></service>";
    return text(p);
  }();
  return t;
}

// "Typed" 1.0: a service "web" with a setting of each type: "title" (string), "port"
// (integer), "ratio" (float), "debug" (boolean), "aliases" (string), "secret" (password).
inline const std::string& typedSettings() {
  static const std::string t = [] {
    Package p;
    p.spec = "1.1";
    p.id = "2f6c1c9e-6a51-4f0e-8d0c-5b7f2e9a1d44";
    p.name = "Typed";
    p.presentation = "<summary>Typed settings</summary>";
    p.services =
        "<service id=\"web\" class=\"service\"><presentation><name>Web</name></presentation>"
        "<settings><setting id=\"title\" type=\"string\"><name>Title</name></setting>"
        "<setting id=\"port\" type=\"integer\"><name>Port</name></setting>"
        "<setting id=\"ratio\" type=\"float\"><name>Ratio</name></setting>"
        "<setting id=\"debug\" type=\"boolean\"><name>Debug</name></setting>"
        "<setting id=\"aliases\" type=\"string\"><name>Aliases</name></setting>"
        "<setting id=\"secret\" type=\"password\"><name>Secret</name></setting>"
        "</settings></service>";
    return text(p);
  }();
  return t;
}

// "Keyed" 1.0 (series "urn:keyed"): a service "web" with the password "pw" and the string
// "title".
inline const std::string& keyed() {
  static const std::string t = [] {
    Package p;
    p.spec = "1.1";
    p.id = "urn:keyed";
    p.name = "Keyed";
    p.presentation = "<summary>Keyed</summary>";
    p.services =
        "<service id=\"web\" class=\"service\"><presentation><name>Web</name></presentation>"
        "<settings><setting id=\"pw\" type=\"password\"><name>Password</name></setting>"
        "<setting id=\"title\" type=\"string\"><name>Title</name></setting>"
        "</settings></service>";
    return text(p);
  }();
  return t;
}

// "hello-extra" 1.0, an add-on of the sample package testing/packages/hello 1.0: a service
// "extra" (setting "motto") with a child service "tip" (setting "hint"), neither with scripts.
inline const std::string& helloAddon() {
  static const std::string t = [] {
    Package p;
    p.id = "9d1f7a2c-3b54-4e6f-8a7b-1c2d3e4f5a6b";
    p.name = "hello-extra";
    p.head =
        "<master-package><package id=\"5e0c9b3a-7d41-4f2e-8a16-0b9d2c7e4f10\" "
        "match=\"version='1.0'\"/></master-package>";
    p.presentation = "<summary>More greetings</summary>";
    p.services =
        "<service id=\"extra\" class=\"extra\"><settings><group><name>Extra</name>"
        "<setting id=\"motto\" type=\"string\" default-value=\"Hi\"><name>Motto</name>"
        "</setting></group></settings>"
        "<service id=\"tip\" class=\"tip\"><settings><group><name>Tip</name>"
        "<setting id=\"hint\" type=\"string\" default-value=\"Smile\"><name>Hint</name>"
        "</setting></group></settings></service></service>";
    return text(p);
  }();
  return t;
}

}  // namespace korvel::testing::descriptors
