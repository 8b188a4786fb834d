/*
 * Keeps a tree of routes with one level per path segment, and finds the node a request path leads
 * to along with the values of its variables. Adding, matching and removing trim and split a path
 * the same way. Adding and removing then look each segment up as a parsed template, while matching
 * tests the raw segment against the children's templates in key order and takes the first that
 * fits, so that order decides between overlapping templates. Parents own their children, and
 * removing a route deletes the branches that no longer lead to one. Nothing here takes a lock, so
 * a change must not overlap other use of the tree.
 */
#include "rest/Routing.h"

#include <locale>

namespace Xib {
namespace Controller {
namespace RESTfull {
namespace {

bool isWord(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Child keys are ordered by this result, so the global locale has to stay the same while a tree
// holds nodes.
std::string lowerGlobal(const std::string& text) {
  const std::locale locale;
  std::string lower(text);
  for (char& c : lower) c = std::tolower(c, locale);
  return lower;
}

// Removes leading and trailing slashes; a path of nothing but slashes stays as it is.
std::string normalise(const std::string& path) {
  const std::string::size_type first = path.find_first_not_of('/');
  // "/" is later split into two empty segments, which makes it a route of its own, distinct from
  // the empty path.
  if (first == std::string::npos) return path;
  const std::string::size_type last = path.find_last_not_of('/');
  return path.substr(first, last - first + 1);
}

// Splits at every "/", keeping empty segments.
std::vector<std::string> segmentsOf(const std::string& path) {
  std::vector<std::string> segments;
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type slash = path.find('/', start);
    if (slash == std::string::npos) {
      segments.push_back(path.substr(start));
      return segments;
    }
    segments.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
}

// A variable written at `open` ("{" name, then anything without braces, then "}"): its name
// and the position after it, or false.
bool variableAt(const std::string& segment, std::string::size_type open, std::string* name,
                std::string::size_type* end) {
  std::string::size_type at = open + 1;
  while (at < segment.size() && isSpace(segment[at])) ++at;
  if (at >= segment.size() || !isWord(segment[at])) return false;
  const std::string::size_type nameStart = at;
  while (at < segment.size() && (isWord(segment[at]) || segment[at] == '-' || segment[at] == '.')) {
    ++at;
  }
  const std::string::size_type nameEnd = at;
  // What follows the name is skipped, not kept: "{id:x+}" is just the variable "id". An opening
  // brace before the closing one means this is no variable.
  const std::string::size_type brace = segment.find_first_of("{}", at);
  if (brace == std::string::npos || segment[brace] != '}') return false;
  *name = segment.substr(nameStart, nameEnd - nameStart);
  *end = brace + 1;
  return true;
}

bool literalAt(const std::string& segment, std::string::size_type at, const std::string& text) {
  // Needs at <= segment.size(), or the unsigned subtraction wraps; matchParts advances past a
  // literal only once it has matched.
  if (segment.size() - at < text.size()) return false;
  for (std::string::size_type i = 0; i < text.size(); ++i) {
    if (asciiLower(segment[at + i]) != asciiLower(text[i])) return false;
  }
  return true;
}

// Whether segment[at..] matches parts[part..] as the whole rest; a variable tries its longest
// run first, as a greedy expression would.
bool matchParts(const std::vector<UriTemplatePart>& parts, std::size_t part,
                const std::string& segment, std::string::size_type at,
                std::vector<std::string>& captures) {
  if (part == parts.size()) return at == segment.size();
  const UriTemplatePart& p = parts[part];
  if (!p.isVariable) {
    return literalAt(segment, at, p.text) &&
           matchParts(parts, part + 1, segment, at + p.text.size(), captures);
  }
  std::string::size_type longest = segment.find_first_of("/?#", at);
  if (longest == std::string::npos) longest = segment.size();
  // Tries end from longest down to at itself, so a variable may also take an empty run. With
  // "{a}-{b}", the segment "x-y-z" gives a = "x-y" and b = "z".
  for (std::string::size_type end = longest + 1; end-- > at;) {
    if (matchParts(parts, part + 1, segment, end, captures)) {
      // Written only once the rest has matched, so abandoned attempts leave no captures behind.
      captures[part] = segment.substr(at, end - at);
      return true;
    }
  }
  return false;
}

bool matchSegment(const UriSegmentTemplate& segmentTemplate, const std::string& segment,
                  std::map<std::string, std::string>& variables) {
  std::vector<std::string> captures(segmentTemplate.parts.size());
  if (!matchParts(segmentTemplate.parts, 0, segment, 0, captures)) return false;
  for (std::size_t i = 0; i < segmentTemplate.parts.size(); ++i) {
    // When a name occurs twice within one segment, the later capture wins.
    if (segmentTemplate.parts[i].isVariable) variables[segmentTemplate.parts[i].text] = captures[i];
  }
  return true;
}

}  // namespace

bool UriSegmentTemplateLess::operator()(const UriSegmentTemplate& a,
                                        const UriSegmentTemplate& b) const {
  // Fewer parts sort first, so "{id}" is tried before "a{id}" and takes the segment "abc".
  if (a.parts.size() != b.parts.size()) return a.parts.size() < b.parts.size();
  for (std::size_t i = 0; i < a.parts.size(); ++i) {
    const UriTemplatePart& x = a.parts[i];
    const UriTemplatePart& y = b.parts[i];
    // With equally many parts a literal sorts before a variable, so "list" is tried before "{id}".
    if (x.isVariable != y.isVariable) return !x.isVariable;
    // Variable names don't count: "{id}" and "{name}" are the same key, and values are reported
    // under the name that was added first.
    if (x.isVariable) continue;
    const std::string lx = lowerGlobal(x.text);
    const std::string ly = lowerGlobal(y.text);
    if (lx != ly) return lx < ly;
  }
  return false;
}

// Cuts a segment into literals and variables in order: "v{id}.json" becomes "v", the variable "id"
// and ".json". An empty segment has no parts and so matches only an empty segment.
UriSegmentTemplate splitUriTemplate(const std::string& segment) {
  UriSegmentTemplate result;
  std::string::size_type literalStart = 0;
  std::string::size_type at = segment.find('{');
  while (at != std::string::npos) {
    std::string name;
    std::string::size_type end = 0;
    if (variableAt(segment, at, &name, &end)) {
      if (at > literalStart) {
        result.parts.push_back({false, segment.substr(literalStart, at - literalStart)});
      }
      result.parts.push_back({true, name});
      literalStart = end;
      at = segment.find('{', end);
    } else {
      // literalStart stays put, so a brace that opens no variable remains part of the literal
      // text.
      at = segment.find('{', at + 1);
    }
  }
  if (literalStart < segment.size()) result.parts.push_back({false, segment.substr(literalStart)});
  return result;
}

RoutingNode::RoutingNode() = default;
RoutingNode::~RoutingNode() = default;

// Creates the missing nodes on the way and returns the last one, which the tree still owns; adding
// the same path again returns the same node. The pointer is valid until the node is pruned.
RoutingNode* RoutingNode::addRoute(const std::string& path) {
  const std::string normalised = normalise(path);
  if (normalised.empty()) return this;
  RoutingNode* node = this;
  for (const std::string& segment : segmentsOf(normalised)) {
    std::unique_ptr<RoutingNode>& child = node->children_[splitUriTemplate(segment)];
    if (!child) child.reset(new RoutingNode());
    node = child.get();
  }
  node->terminal_ = true;
  return node;
}

RouteMatch RoutingNode::matchRoute(const std::string& path) {
  RouteMatch match;
  const std::string normalised = normalise(path);
  if (normalised.empty()) return match;
  RoutingNode* node = this;
  for (const std::string& segment : segmentsOf(normalised)) {
    RoutingNode* next = nullptr;
    std::map<std::string, std::string> found;
    // The first fitting child is final. With "a/b" and "{x}/c" added, the path "a/c" enters "a",
    // finds no "c" there and does not go back to try "{x}".
    for (auto& child : node->children_) {
      found.clear();
      if (matchSegment(child.first, segment, found)) {
        next = child.second.get();
        break;
      }
    }
    // Returns a fresh result so that variables gathered from earlier segments don't leak into a
    // failed match.
    if (next == nullptr) return RouteMatch();
    // An earlier segment's value of a name stays.
    match.variables.insert(found.begin(), found.end());
    node = next;
  }
  match.node = node;
  return match;
}

bool RoutingNode::removeRoute(const std::string& path) {
  const std::string normalised = normalise(path);
  if (normalised.empty()) return false;
  RoutingNode* node = this;
  for (const std::string& segment : segmentsOf(normalised)) {
    // Looks the template up by key rather than matching it, so "{x}" also finds a child added as
    // "{id}".
    auto child = node->children_.find(splitUriTemplate(segment));
    if (child == node->children_.end()) return false;
    node = child->second.get();
  }
  if (!node->terminal_) return false;
  // Only the mark goes here: a node that still has children must stay, because longer routes pass
  // through it.
  node->terminal_ = false;
  prune();
  return true;
}

void RoutingNode::prune() {
  for (auto child = children_.begin(); child != children_.end();) {
    // Children go first, so a whole chain left without routes disappears in one pass, from its
    // leaf upwards.
    child->second->prune();
    if (!child->second->terminal_ && child->second->children_.empty()) {
      child = children_.erase(child);
    } else {
      ++child;
    }
  }
}

}  // namespace RESTfull
}  // namespace Controller
}  // namespace Xib
