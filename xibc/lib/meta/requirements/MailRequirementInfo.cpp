/*
 * Reads a mail requirement, which comes in two shapes: a mailbox with access protocols and perhaps
 * outgoing mail, or outgoing mail alone. The imp constructor chooses by the element's name, then
 * records each protocol tag it finds as a flag. Both shapes share the final step that reads the
 * SMTP flags. The accessors return the flags as stored, and MetadataHelper creates the imp and its
 * view.
 */
#include "xib/Meta/MailRequirementInfo.h"

#include "meta/requirements/RequirementInfoImp.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Controller/XPathHelper.h"
#include "xib/Hosting/ResourceTypes.h"
#include "xib/Meta/Namespaces.h"

namespace Xib {
namespace Meta {
namespace Mail {

namespace {

const char* const kMailbox = "mailbox";
const char* const kOutgoing = "outgoing";
const char* const kId = "id";
const char* const kAccess = "access";
const char* const kImap = "imap";
const char* const kImapSsl = "imap-ssl";
const char* const kImapTls = "imap-tls";
const char* const kPop3 = "pop3";
const char* const kPop3Apop = "pop3-apop";
const char* const kPop3Tls = "pop3-tls";
const char* const kSmtp = "smtp";
const char* const kSmtpSsl = "smtp-ssl";
const char* const kSmtpTls = "smtp-tls";

// True when present, left empty otherwise: a flag is never false.
void presence(xmlNode* parent, const char* name, boost::optional<bool>& flag) {
  if (firstChildNS(parent, name, mailNS) != nullptr) flag = true;
}

}  // namespace

// For a mailbox the id is read before the access tag is looked for, so a missing id is reported
// first. A standalone outgoing element sets neither id nor the IMAP and POP3 flags.
RequirementInfo::RequirementInfoImp::RequirementInfoImp(const Controller::MetadataHelper& metadata,
                                                        xmlNode* element, const AspectInfo* aspect)
    : Meta::RequirementInfo::RequirementInfoImp(metadata, element, Hosting::MAILBOX_RESOURCE_TYPE,
                                                aspect) {
  const std::string name = Controller::MetadataHelper::getXmlNodeName(element);
  xmlNode* outgoing = nullptr;
  if (name == kMailbox) {
    id = Controller::getRequiredChildText(element, kId, mailNS);
    xmlNode* access = firstChildNS(element, kAccess, mailNS);
    if (access == nullptr) {
      XIB_THROW("Access tag is required for a mail aspect when it is a mailbox.");
    }
    // The flags are independent and several may be set: an access element holding imap and
    // pop3-tls sets imap and pop3_tls and leaves the other four as none. An empty access element
    // is accepted.
    presence(access, kImap, imap);
    presence(access, kImapSsl, imap_ssl);
    presence(access, kImapTls, imap_tls);
    presence(access, kPop3, pop3);
    presence(access, kPop3Apop, pop3_apop);
    presence(access, kPop3Tls, pop3_tls);
    // Optional for a mailbox: without it the pointer stays null and the SMTP step below is
    // skipped.
    outgoing = firstChildNS(element, kOutgoing, mailNS);
  } else if (name == kOutgoing) {
    // Here the element itself plays the part that a child plays in a mailbox, so the SMTP tags are
    // looked up directly under it.
    outgoing = element;
  } else {
    XIB_THROW("Unsupported mail aspect xml tag: " + name);
  }
  if (outgoing != nullptr) {
    presence(outgoing, kSmtp, smtp);
    presence(outgoing, kSmtpSsl, smtp_ssl);
    presence(outgoing, kSmtpTls, smtp_tls);
  }
}

RequirementInfo::RequirementInfo(const Meta::RequirementInfo& requirement)
    : Meta::RequirementInfo(requirement, mailNS) {}
RequirementInfo::RequirementInfo(RequirementInfoImp& imp) : Meta::RequirementInfo(imp) {}

// Gives the accessors the mail imp in place of the base one.
RequirementInfo::RequirementInfoImp& RequirementInfo::imp() const {
  return viewImp<RequirementInfoImp>(*imp_, mailNS);
}

// As false is never stored, testing whether the optional is set is enough to know that the
// protocol was listed.
const boost::optional<bool>& RequirementInfo::imap() const { return imp().imap; }
const boost::optional<bool>& RequirementInfo::imap_ssl() const { return imp().imap_ssl; }
const boost::optional<bool>& RequirementInfo::imap_tls() const { return imp().imap_tls; }
const boost::optional<bool>& RequirementInfo::pop3() const { return imp().pop3; }
const boost::optional<bool>& RequirementInfo::pop3_apop() const { return imp().pop3_apop; }
const boost::optional<bool>& RequirementInfo::pop3_tls() const { return imp().pop3_tls; }
const boost::optional<bool>& RequirementInfo::smtp() const { return imp().smtp; }
const boost::optional<bool>& RequirementInfo::smtp_ssl() const { return imp().smtp_ssl; }
const boost::optional<bool>& RequirementInfo::smtp_tls() const { return imp().smtp_tls; }

}  // namespace Mail
}  // namespace Meta

namespace Controller {

Meta::Mail::RequirementInfo MetadataHelper::createMailRequirementInfo(_xmlNode* element) const {
  return Meta::Mail::RequirementInfo(
      *new Meta::Mail::RequirementInfo::RequirementInfoImp(*this, element));
}

}  // namespace Controller
}  // namespace Xib
