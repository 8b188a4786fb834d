#include "xib/Controller/UpgradeMatcher.h"

#include "xib/Controller/Vercmp.h"
#include "xib/Meta/UpdateInfo.h"
#include "xib/Util/Exception.h"

#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <stdexcept>

namespace Xib {
namespace Controller {

namespace {

// vercmp(a, b): the version comparison of the two arguments' string values.
void xpathVercmp(xmlXPathParserContextPtr ctxt, int nargs) {
  CHECK_ARITY(2);
  xmlChar* second = xmlXPathPopString(ctxt);
  xmlChar* first = xmlXPathPopString(ctxt);
  const std::string a = first != nullptr ? reinterpret_cast<const char*>(first) : "";
  const std::string b = second != nullptr ? reinterpret_cast<const char*>(second) : "";
  xmlFree(first);
  xmlFree(second);
  valuePush(ctxt, xmlXPathNewFloat(static_cast<double>(vercmp(a, b))));
}

constexpr std::size_t kMaxConditionLength = 4096;

// A condition that fails to parse is an answer, not something to report.
void quietError(void*, xmlErrorPtr) {}

}  // namespace

UpgradeMatcher::UpgradeMatcher() = default;

UpgradeMatcher::UpgradeMatcher(const std::string& version, const std::string& release)
    : version_(version), release_(release) {
  buildContext();
}

UpgradeMatcher::UpgradeMatcher(const UpgradeMatcher& other)
    : version_(other.version_), release_(other.release_) {
  if (other.document_ != nullptr) buildContext();
}

UpgradeMatcher& UpgradeMatcher::operator=(const UpgradeMatcher& other) {
  if (this == &other) return *this;
  freeContext();
  version_ = other.version_;
  release_ = other.release_;
  if (other.document_ != nullptr) buildContext();
  return *this;
}

UpgradeMatcher::~UpgradeMatcher() { freeContext(); }

void UpgradeMatcher::freeContext() noexcept {
  if (context_ != nullptr) xmlXPathFreeContext(context_);
  if (document_ != nullptr) xmlFreeDoc(document_);
  context_ = nullptr;
  document_ = nullptr;
}

void UpgradeMatcher::buildContext() {
  document_ = xmlNewDoc(BAD_CAST "1.0");
  if (document_ == nullptr) throw std::bad_alloc();
  xmlNodePtr root = xmlNewDocNode(document_, nullptr, BAD_CAST "application", nullptr);
  if (root == nullptr) {
    freeContext();
    throw std::bad_alloc();
  }
  xmlDocSetRootElement(document_, root);
  // Text children: the texts are taken as they are, never read again as markup.
  if (xmlNewTextChild(root, nullptr, BAD_CAST "version", BAD_CAST version_.c_str()) == nullptr ||
      xmlNewTextChild(root, nullptr, BAD_CAST "release", BAD_CAST release_.c_str()) == nullptr) {
    freeContext();
    throw std::bad_alloc();
  }
  context_ = xmlXPathNewContext(document_);
  if (context_ == nullptr) {
    freeContext();
    throw std::bad_alloc();
  }
  context_->node = root;
  context_->error = quietError;
  context_->userData = nullptr;
  xmlXPathRegisterFunc(context_, BAD_CAST "vercmp", xpathVercmp);
}

namespace {

// Every match of `pattern` in `text` replaced ("$n" names a group). ICU's engine, as for setting
// patterns: Boost.Regex's shared library holds unique symbols, which would pin libxib in memory
// after its last dlclose.
std::string replaceAll(const std::string& text, const char* pattern, const char* replacement) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
  icu::RegexMatcher matcher(icu::UnicodeString(pattern, -1, US_INV), input, 0, status);
  const icu::UnicodeString output =
      matcher.replaceAll(icu::UnicodeString(replacement, -1, US_INV), status);
  if (U_FAILURE(status)) XIB_THROW("Cannot rewrite update condition: " + text);
  std::string result;
  output.toUTF8String(result);
  return result;
}

}  // namespace

std::string UpgradeMatcher::rewriteCondition(const std::string& condition) {
  const std::string relative = replaceAll(condition, "/application/(version|release)", "$1");
  return replaceAll(relative,
                    R"(((version|release)\s*(<=|<|=|>|>=)\s*['"]{0,1}([0-9A-Za-z_.]+)['"]{0,1}))",
                    "(vercmp($2, \"$4\")$3 0)");
}

bool UpgradeMatcher::matches(const std::string& condition) const {
  // Real conditions are a few comparisons long; an oversized one is refused unread.
  if (document_ == nullptr || condition.size() > kMaxConditionLength) return false;
  const std::string rewritten = rewriteCondition(condition);
  xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST rewritten.c_str(), context_);
  if (result == nullptr) return false;
  const int positive = xmlXPathEvalPredicate(context_, result);
  xmlXPathFreeObject(result);
  return positive > 0;
}

bool anyUpdateMatches(const UpgradeMatcher& matcher, const Meta::PackageInfo& package) {
  for (const Meta::UpdateInfo& update : package.updates()) {
    if (matcher.matches(update.match())) return true;
  }
  return false;
}

}  // namespace Controller
}  // namespace Xib
