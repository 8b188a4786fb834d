// The variables that each kind of hosting resource gives a package script.
//
// Requirement identifiers, mapped URLs and engine names come from package descriptors and the
// panel; a name built from them keeps only letters, digits and "_" (anything else becomes "_"),
// so no piece can end a name early ("=") or smuggle in another variable.
#include "provision/VariableNames.h"
#include "xib/Hosting/DNSRecord.h"
#include "xib/Hosting/Database.h"
#include "xib/Hosting/Environment.h"
#include "xib/Hosting/Mailbox.h"
#include "xib/Hosting/OutgoingMail.h"
#include "xib/Util/SharedMap.h"

#include <string>

namespace Xib {
namespace Hosting {
namespace {

using Variables = Util::SharedModifiableMap<std::string, std::string>;

// Shortens the call for the functions below; every outside text that becomes part of a variable
// name has to pass through here or through upperNamePiece.
std::string namePiece(const std::string& text) { return Provision::variableNamePiece(text); }

// Upper case by the classic locale's mapping, whatever the process locale.
std::string upperNamePiece(std::string text) {
  // Only a to z change here, and the result is then cleaned like any other piece: "php-cgi"
  // becomes "PHP-CGI" and then "PHP_CGI".
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return namePiece(text);
}

}  // namespace

Util::SharedMap<std::string, std::string> Database::environmentVariables(
    const std::string& prefix) const {
  Variables variables;
  // With the prefix "main" the names start with "DB_main_", as in DB_main_LOGIN.
  const std::string base = "DB_" + namePiece(prefix) + "_";
  variables.insert(base + "TYPE", serverType());
  variables.insert(base + "VERSION", serverVersion());
  // Host and port are left out when empty, so a script can test whether they are set; type,
  // version, login, password and name are given even when empty.
  if (!serverHost().empty()) variables.insert(base + "HOST", serverHost());
  if (!serverPort().empty()) variables.insert(base + "PORT", serverPort());
  variables.insert(base + "LOGIN", login());
  // The ending "PASSWORD" matters: resourceToEnvironmentVariables recognises secret values by it.
  // The same holds for the mailbox and outgoing mail passwords below.
  variables.insert(base + "PASSWORD", password());
  variables.insert(base + "NAME", name());
  // The parameter hides the method of the same name, hence this->: the parameter goes into the
  // variable names, the method's result is a value.
  if (!this->prefix().empty()) variables.insert(base + "PREFIX", this->prefix());
  return variables;
}

Util::SharedMap<std::string, std::string> DNSRecord::environmentVariables(
    const std::string& prefix) const {
  Variables variables;
  // A record without substituted data yields an empty map.
  if (!substitutedData().empty()) {
    variables.insert("DNS_" + namePiece(prefix) + "_SUBSTITUTE", substitutedData());
  }
  return variables;
}

// The requirement id is ignored, so these names are the same whatever requirement the environment
// serves. Without a URL mapping the BASE_URL and WEB variables are missing, but the engine
// versions are still given.
Util::SharedMap<std::string, std::string> Environment::environmentVariables(
    const std::string&) const {
  Variables variables;
  if (boost::optional<URLMapping> mapping = urlMapping()) {
    // Just the first protocol is passed on, with "http" standing in when the mapping lists none.
    variables.insert("BASE_URL_SCHEME",
                     mapping->protocols.empty() ? "http" : *mapping->protocols.begin());
    variables.insert("BASE_URL_HOST", mapping->host);
    variables.insert("BASE_URL_PORT", mapping->port);
    std::string path = mapping->path;
    // Scripts can append a relative path directly, since the value ends in a slash: "" becomes
    // "/", "/blog" becomes "/blog/", and "/blog/" stays as it is.
    if (path.empty() || path.back() != '/') path += '/';
    variables.insert("BASE_URL_PATH", path);
    for (const URLMappingItem& item : mapping->mappings) {
      // "/" already becomes "_" by the mapped-URL rule.
      variables.insert("WEB__" + namePiece(item.url) + "_DIR", item.path);
    }
  }
  for (const ScriptingEngine& engine : scriptingEngines()) {
    variables.insert(upperNamePiece(engine.name) + "_VERSION", engine.version);
  }
  return variables;
}

Util::SharedMap<std::string, std::string> Mailbox::environmentVariables(
    const std::string& prefix) const {
  Variables variables;
  const std::string base = "MAIL_" + namePiece(prefix) + "_";
  variables.insert(base + "EMAIL", email());
  unsigned k = 0;
  for (const std::string& alias : aliases()) {
    // Numbering starts at 1 because k is raised before use: two aliases give ALIAS_1 and ALIAS_2,
    // and no aliases give no such variable.
    variables.insert(base + "ALIAS_" + std::to_string(++k), alias);
  }
  variables.insert(base + "USER", user());
  variables.insert(base + "PASSWORD", password());
  variables.insert(base + "IMAP_MAILBOX", email());
  variables.insert(base + "IMAP_HOST", imapHost());
  variables.insert(base + "IMAP_PORT", imapPort());
  variables.insert(base + "IMAP_PORT_SSL", imapSSLPort());
  variables.insert(base + "POP3_HOST", popHost());
  variables.insert(base + "POP3_PORT", popPort());
  variables.insert(base + "POP3_PORT_SSL", popSSLPort());
  variables.insert(base + "SMTP_HOST", smtpHost());
  variables.insert(base + "SMTP_PORT", smtpPort());
  variables.insert(base + "SMTP_PORT_SSL", smtpSSLPort());
  return variables;
}

Util::SharedMap<std::string, std::string> OutgoingMail::environmentVariables(
    const std::string&) const {
  Variables variables;
  // The names carry no requirement id. If two such resources are referenced, the later one's
  // values replace the earlier one's in the request.
  variables.insert("SMTP_HOST", smtpHost());
  variables.insert("SMTP_PORT", smtpPort());
  variables.insert("SMTP_PORT_SSL", smtpSSLPort());
  variables.insert("SMTP_USER", smtpUser());
  variables.insert("SMTP_PASSWORD", smtpPassword());
  return variables;
}

}  // namespace Hosting
}  // namespace Xib
