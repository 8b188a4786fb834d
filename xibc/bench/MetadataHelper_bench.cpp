// A MetadataHelper built from a large descriptor and asked everything the descriptor model asks
// of it, side by side with bare libxml2 parsing and XPath over the same document. The counter
// "ratio" of BM_SideBySide is helper time / libxml2 time (target: at most 1.5).
#include "../lib/meta/document/LocalizedText.h"
#include "xib/Controller/MetadataHelper.h"
#include "xib/Controller/XPathHelper.h"
#include "xib/Meta/Namespaces.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <chrono>
#include <set>
#include <string>

namespace {

using Xib::Controller::makeElementStep;
using Xib::Controller::MetadataHelper;

// Both sides rest on this one string: the generated descriptor declares it as the default
// namespace, and the aspect expressions of the bare side skip the elements that are in it.
const std::string kNS = Xib::Meta::kStandardNamespaceURI;
const char* const kLanguage = "de";

// About 1 MB: services with presentation, settings and requirements in several aspects.
const std::string& descriptorText() {
  // Built on the first call and kept, so later iterations parse the same bytes without building
  // them again.
  static const std::string text = [] {
    std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<application xmlns=\"" + kNS +
                    "\" xmlns:php=\"" + kNS + "/php\" xmlns:db=\"" + kNS + "/db\" xmlns:mail=\"" +
                    kNS +
                    "/mail\" version=\"1.2\">\n  <id>3f1c2a9e-0d4b-4c1e-9a57-1b2c3d4e5f60</id>\n"
                    "  <name>Benchmark application</name>\n";
    // 200 services of 20 settings give 4000 settings. Each has a plain name, a German name and a
    // description without a language, so asking for "de" meets both an exact match and a missing
    // translation. Setting 7 of service 3 has the id "setting_3_7".
    for (int s = 0; s < 200; ++s) {
      const std::string sid = std::to_string(s);
      t += "  <service id=\"svc" + sid + "\" class=\"web\">\n    <presentation><name>Service " +
           sid + "</name><name xml:lang=\"de\">Dienst " + sid + "</name><summary>Summary of " +
           sid + "</summary></presentation>\n    <settings>\n";
      for (int k = 0; k < 20; ++k) {
        const std::string id = "setting_" + sid + "_" + std::to_string(k);
        t += "      <setting id=\"" + id + "\" type=\"string\" default-value=\"value " + id +
             "\">\n        <name>Name of " + id +
             "</name>\n        <name xml:lang=\"de\">Name von " + id +
             "</name>\n        <description>Description of " + id +
             "</description>\n      </setting>\n";
      }
      // One foreign element stands outside the choice and the others below it, so both cases of
      // the aspect search have something to find: php outside, db and mail inside.
      t += "    </settings>\n    <requirements><php:version min=\"5.6\"/><choice><db:db>"
           "<db:server-type>mysql</db:server-type></db:db><mail:mailbox/></choice>"
           "</requirements>\n  </service>\n";
    }
    return t + "</application>\n";
  }();
  return text;
}

// A new helper is made on each call, so parsing is part of the measured cost. The lengths are
// summed only to give every answer a use.
size_t helperQueries() {
  size_t work = 0;
  MetadataHelper helper(descriptorText());
  work += helper.getXibVersion().size() + static_cast<size_t>(helper.getXibVersionAsInt());
  work += helper.getApplicationUID().size() + helper.getApplicationName().size();
  work += helper.aspects().size();
  // The leading "//" searches the whole document. The result object belongs to this function,
  // while its nodes stay part of the helper's document, so the helper must outlive the loop.
  xmlXPathObject* services = Xib::Controller::executeXPathQuery(
      helper.getRootNode(), "//" + makeElementStep("service"), Xib::Controller::NamespaceMap());
  // The node set is read without a null check, which relies on the descriptor holding at least one
  // service.
  for (int i = 0; i < services->nodesetval->nodeNr; ++i) {
    xmlNode* service = services->nodesetval->nodeTab[i];
    work += MetadataHelper::nodeattr(service, "id", true).size();
    for (xmlNode* presentation :
         Xib::Controller::getChildElementsNS(service, "presentation", kNS)) {
      work += Xib::Meta::LocalizedText(helper, presentation, "name", false, false)
                  .get(kLanguage)
                  .size();
    }
    for (xmlNode* settings : Xib::Controller::getChildElementsNS(service, "settings", kNS)) {
      for (xmlNode* setting : Xib::Controller::getChildElementsNS(settings, "setting", kNS)) {
        work += MetadataHelper::nodeattr(setting, "id", true).size();
        work += MetadataHelper::nodeattr(setting, "type", false).size();
        work +=
            Xib::Meta::LocalizedText(helper, setting, "name", false, false).get(kLanguage).size();
        // Descriptions carry no xml:lang in the descriptor, so "de" has no exact match here,
        // unlike for the names.
        work += Xib::Meta::LocalizedText(helper, setting, "description", false, false)
                    .get(kLanguage)
                    .size();
      }
    }
  }
  xmlXPathFreeObject(services);
  return work;
}

// The same questions, answered with libxml2's parser and XPath alone.
struct Bare {
  // Takes ownership of the document, so the caller must not free it, and a Bare must not be
  // copied: two destructors would free the same pointers.
  explicit Bare(xmlDoc* doc) : doc(doc), context(xmlXPathNewContext(doc)) {}
  ~Bare() {
    // The context refers to the document, so it goes first.
    xmlXPathFreeContext(context);
    xmlFreeDoc(doc);
  }
  xmlXPathObject* eval(xmlNode* node, const std::string& expression) {
    // One context serves every query, so the node is set each time; otherwise a relative step
    // would start from the node of the previous query. The caller frees the result.
    context->node = node;
    return xmlXPathEvalExpression(BAD_CAST expression.c_str(), context);
  }
  static size_t textSize(xmlNode* node) {
    // libxml2 returns an allocated copy, for attributes as well as elements, which is why
    // "@version" can be measured here too. The size is in bytes, not characters.
    xmlChar* content = xmlNodeGetContent(node);
    size_t size = content ? xmlStrlen(content) : 0;
    xmlFree(content);
    return size;
  }
  size_t firstText(xmlNode* node, const std::string& expression) {
    xmlXPathObject* result = eval(node, expression);
    size_t size = 0;
    // No match, a failed evaluation and an empty text all give 0.
    if (result && result->nodesetval && result->nodesetval->nodeNr > 0) {
      size = textSize(result->nodesetval->nodeTab[0]);
    }
    xmlXPathFreeObject(result);
    return size;
  }
  size_t localized(xmlNode* node, const std::string& name) {
    const std::string step = makeElementStep(name);
    size_t size = firstText(node, step + "[@xml:lang='" + kLanguage + "']");
    // Size 0 counts as not found and leads to the text without a language. For setting_0_0, the
    // name "Name von setting_0_0" gives 20 at once; the description gives 0 for German, then 26
    // for "Description of setting_0_0".
    return size ? size : firstText(node, step + "[not(@xml:lang)]");
  }
  void aspects(const std::string& expression, std::set<std::string>& seen) {
    xmlXPathObject* result = eval(xmlDocGetRootElement(doc), expression);
    for (int i = 0; result->nodesetval && i < result->nodesetval->nodeNr; ++i) {
      xmlNode* node = result->nodesetval->nodeTab[i];
      // An element without a namespace also passes the expressions' inequality test and is kept as
      // "". The set merges repeats, within one call and across calls.
      seen.insert(node->ns ? reinterpret_cast<const char*>(node->ns->href) : "");
    }
    xmlXPathFreeObject(result);
  }
  xmlDoc* doc;
  xmlXPathContext* context;
};

size_t bareQueries() {
  const std::string& text = descriptorText();
  // From here the document lives as long as `bare`, so every node used below stays valid until the
  // return.
  Bare bare(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0));
  xmlNode* root = xmlDocGetRootElement(bare.doc);
  const std::string application = "/" + makeElementStep("application");
  size_t work = 0;
  std::set<std::string> seen;
  // The first expression takes foreign elements that are not direct children of a choice, the
  // second those at any depth below one. db:server-type matches both, since its parent is db:db,
  // but the set counts its namespace once: php, db and mail make 3.
  bare.aspects(
      "//*[not(parent::" + makeElementStep("choice") + ")][namespace-uri()!='" + kNS + "']", seen);
  bare.aspects("//" + makeElementStep("choice") + "//*[namespace-uri()!='" + kNS + "']", seen);
  work += seen.size();
  work += bare.firstText(root, application + "/@version");
  work += bare.firstText(root, application + "/" + makeElementStep("id"));
  work += bare.firstText(root, application + "/" + makeElementStep("name"));
  xmlXPathObject* services = bare.eval(root, "//" + makeElementStep("service"));
  for (int i = 0; i < services->nodesetval->nodeNr; ++i) {
    xmlNode* service = services->nodesetval->nodeTab[i];
    xmlChar* id = xmlGetProp(service, BAD_CAST "id");
    work += xmlStrlen(id);
    xmlFree(id);
    // The queries inside the loop move the context's node, but this result keeps its own node
    // list, so the loop is not disturbed.
    xmlXPathObject* presentations = bare.eval(service, makeElementStep("presentation"));
    for (int p = 0; p < presentations->nodesetval->nodeNr; ++p) {
      work += bare.localized(presentations->nodesetval->nodeTab[p], "name");
    }
    xmlXPathFreeObject(presentations);
    // One path reaches all settings of the service, where the helper side walks two levels of
    // children.
    xmlXPathObject* settings =
        bare.eval(service, makeElementStep("settings") + "/" + makeElementStep("setting"));
    for (int k = 0; k < settings->nodesetval->nodeNr; ++k) {
      xmlNode* setting = settings->nodesetval->nodeTab[k];
      for (const char* attribute : {"id", "type"}) {
        xmlChar* value = xmlGetProp(setting, BAD_CAST attribute);
        work += value ? xmlStrlen(value) : 0;
        xmlFree(value);
      }
      work += bare.localized(setting, "name");
      work += bare.localized(setting, "description");
    }
    xmlXPathFreeObject(settings);
  }
  xmlXPathFreeObject(services);
  return work;
}

void BM_MetadataHelper(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(helperQueries());
  // Each iteration parses the descriptor once, so its size times the iterations gives the
  // throughput.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * descriptorText().size()));
}
BENCHMARK(BM_MetadataHelper)->Unit(benchmark::kMillisecond);

void BM_BareLibxml2(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bareQueries());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * descriptorText().size()));
}
BENCHMARK(BM_BareLibxml2)->Unit(benchmark::kMillisecond);

// Both in each iteration, so the ratio comes from one run under the same conditions.
void BM_SideBySide(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  double helper = 0, bare = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(helperQueries());
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(bareQueries());
    auto t2 = Clock::now();
    helper += std::chrono::duration<double>(t1 - t0).count();
    bare += std::chrono::duration<double>(t2 - t1).count();
    // Only the helper's time is reported as the benchmark's time; the libxml2 time shows up
    // through the ratio alone.
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  // A quotient of sums, not a mean of ratios: helper times of 12 and 18 ms against 10 and 10 ms
  // give 30 / 20 = 1.5.
  state.counters["ratio"] = bare > 0 ? helper / bare : 0;
  state.counters["descriptor_bytes"] = static_cast<double>(descriptorText().size());
}
// Without manual time the reported figure would cover both halves of the iteration.
BENCHMARK(BM_SideBySide)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
