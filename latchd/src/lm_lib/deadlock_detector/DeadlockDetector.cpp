#include "deadlock_detector/DeadlockDetector.h"

#include "FaultInjection.h"
#include "latchd/DeadlockException.h"
#include "latchd/LockManagerConfig.h"
#include "non_blocking_lock/LockCounters.h"

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>

namespace latchd {

namespace {

const char kPrefix[] = "[Deadlock Detector] ";

std::string unknownEdge(const std::string& first, const std::string& second) {
  return "Error: unknown edge " + first + " -> " + second;
}

// Empty notes print nothing between others: past this many, a waiter's repeated requests
// add no more of them, so a long wait does not grow its edge.
constexpr std::size_t kEmptyNotesKept = 8;

// Edges kept for reuse after they were given up: enough for the holds and waits of a busy
// moment, without keeping the peak of a burst.
constexpr std::size_t kSpareEdges = 64;

// Idle vertices a search leaves in place; past this many, and past half the graph, they go.
constexpr std::size_t kIdleKept = 64;

// The vertex table's smallest size once anything was added to it.
constexpr std::size_t kFirstCapacity = 16;

void addRequestNote(DeadlockDetector::Edge& edge, const std::string& note) {
  if (note.empty() && edge.notes.size() >= kEmptyNotesKept && edge.notes.back().empty()) return;
  edge.addNote(note);
}

}  // namespace

DeadlockDetector::DeadlockDetector(const SharedTypes::allocator<void>& allocator)
    : arena(allocator.get_segment_manager()),
      cyclePath(Path::allocator_type(&arena)),
      cycleStart(-1),
      vertices(Vertices::allocator_type(&arena)),
      vertexIndex(VertexIndex::allocator_type(&arena)),
      spareEdges(Vertex::Edges::allocator_type(&arena)),
      clearPeriod(0),
      clearCounter(0),
      checkPeriod(0),
      checkCounter(0) {
  LockManagerConfig::load();
  LockManagerConfig config;
  checkPeriod = config.getInt("deadlock.check_period", 0);
  clearPeriod = config.getInt("deadlock.clear_period", 0);
}

void DeadlockDetector::mend() {
  LOG4CPLUS_WARN(logger(), kPrefix << "A process ended inside the graph: it starts again empty, "
                                      "and the waiters' next requests rebuild it");
  // The containers are made again, empty, over what the dead holder left, which nobody reads:
  // then their blocks go back, and only then the mirrored counts go to zero (too high for a
  // while is harmless, too low never is). Killed anywhere here, the next holder does it all
  // again.
  const Allocator<void> allocator(&arena);
  cycleStart = -1;
  new (&cyclePath) Path(allocator);
  new (&vertices) Vertices(allocator);
  new (&vertexIndex) VertexIndex(allocator);
  new (&spareEdges) Vertex::Edges(allocator);
  fault::point();
  arena.giveAll();
  fault::point();
  for (int32_t& count : mirrored) count = 0;
  mirroredTotal.store(0, std::memory_order_relaxed);
  clearCounter = 0;
  // The waiters of before ask again within a second, in any order. The store's requests bring
  // their places in the records' queues along; the order of requests without a record (made
  // through `request`) is not known against each other for a while: none of them waits behind
  // another in the graph. A waiter silent longer is stale in the queue anyway.
  rebuildingUntilNs = NonBlockMultiLock::monotonicNs() + NonBlockMultiLock::kStaleWaiterNs;
  fault::point();
  mutex.mended();
}

log4cplus::Logger& DeadlockDetector::logger() {
  // Looked up once: every handle of a name is the same logger, kept for the life of the
  // process.
  static log4cplus::Logger* const shared =
      new log4cplus::Logger(log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("deadlock_detector")));
  return *shared;
}

const char* DeadlockDetector::vertexTypeToString(int32_t type) {
  switch (type) {
    case Resource:
      return "RESOURSE";
    case Token:
      return "TOKEN";
    default:
      return "";
  }
}

bool DeadlockDetector::compatible(MultiLockTypes a, MultiLockTypes b) {
  if (a == EXCLUSIVE || b == EXCLUSIVE) return false;
  if (a == CONCURRENT_READ || b == CONCURRENT_READ) return true;
  return !((a == CONCURRENT_WRITE && b == PROTECTED_READ) ||
           (a == PROTECTED_READ && b == CONCURRENT_WRITE));
}

int32_t DeadlockDetector::findVertex(const std::string& name) const {
  // The vertices this process found last are tried first: each operation looks up the two
  // ends the one before it did. A hint is only an index, taken when the name there matches.
  static std::atomic<int32_t> recent[2] = {{-1}, {-1}};
  const auto n = static_cast<int32_t>(vertices.size());
  for (const auto& hint : recent) {
    const int32_t v = hint.load(std::memory_order_relaxed);
    if (v >= 0 && v < n && vertices[v].name.size() == name.size() &&
        std::memcmp(vertices[v].name.data(), name.data(), name.size()) == 0)
      return v;
  }
  auto it = vertexIndex.find(std::string_view(name));
  if (it == vertexIndex.end()) return -1;
  recent[1].store(recent[0].load(std::memory_order_relaxed), std::memory_order_relaxed);
  recent[0].store(it->second, std::memory_order_relaxed);
  return it->second;
}

int32_t DeadlockDetector::vertexFor(const std::string& name, VertexType type) {
  const int32_t found = findVertex(name);
  if (found >= 0) return found;
  const auto index = static_cast<int32_t>(vertices.size());
  const Allocator<void> allocator(vertices.get_allocator());
  vertexIndex.emplace(ShmString(name.data(), name.size(), Allocator<char>(allocator)), index);
  fault::point();
  vertices.emplace_back(name, type, allocator);
  fault::point();
  return index;
}

void DeadlockDetector::makeRoom(std::size_t more) {
  if (vertices.size() + more <= vertices.capacity()) return;
  reclaimIdle();
  if (vertices.size() + more > vertices.capacity() / 2)
    vertices.reserve(std::max(kFirstCapacity, 2 * (vertices.size() + more)));
}

DeadlockDetector::Edge& DeadlockDetector::addEdge(const std::string& first, VertexType firstType,
                                                  const std::string& second, MultiLockTypes type) {
  int32_t from = findVertex(first);
  int32_t to = findVertex(second);
  if (from < 0 || to < 0) {
    // Reclaiming renumbers: the ends are looked up again after it.
    makeRoom();
    from = vertexFor(first, firstType);
    to = vertexFor(second, firstType == Token ? Resource : Token);
  }
  for (Edge& edge : vertices[from].edges)
    if (edge.to == to && edge.type == type) return edge;
  return appendEdge(from, to, type, firstType == Resource);
}

DeadlockDetector::Edge& DeadlockDetector::appendEdge(int32_t from, int32_t to, MultiLockTypes type,
                                                     bool request) {
  auto& edges = vertices[from].edges;
  if (spareEdges.empty()) {
    edges.emplace_back(to, type, Allocator<void>(vertices.get_allocator()));
    edges.back().request = request;
  } else {
    edges.splice(edges.end(), spareEdges, spareEdges.begin());
    Edge& edge = edges.back();
    edge.to = to;
    edge.type = type;
    edge.count = 1;
    edge.arrival = 0;
    edge.askedNs = 0;
    edge.queue = Edge::NotQueued;
    edge.request = request;
    edge.guessed = false;
  }
  fault::point();
  ++vertices[to].incoming;
  fault::point();
  return edges.back();
}

void DeadlockDetector::eraseEdge(int32_t from, Vertex::Edges::iterator edge) {
  const int32_t to = edge->to;
  if (spareEdges.size() < kSpareEdges) {
    // The notes' storage stays with the edge for its next use.
    edge->notes.clear();
    spareEdges.splice(spareEdges.end(), vertices[from].edges, edge);
  } else {
    vertices[from].edges.erase(edge);
  }
  fault::point();
  if (to >= 0 && to < static_cast<int32_t>(vertices.size())) --vertices[to].incoming;
}

void DeadlockDetector::reclaimIdle() {
  std::vector<int32_t> idle;
  for (std::size_t v = 0; v < vertices.size(); ++v)
    if (vertices[v].edges.empty() && vertices[v].incoming == 0)
      idle.push_back(static_cast<int32_t>(v));
  prune(std::move(idle));
}

void DeadlockDetector::prune(std::vector<int32_t> candidates) {
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  std::vector<int32_t> removed;
  for (int32_t v : candidates)
    if (v >= 0 && v < static_cast<int32_t>(vertices.size()) && vertices[v].edges.empty() &&
        vertices[v].incoming == 0)
      removed.push_back(v);
  if (removed.empty()) return;
  for (auto it = removed.rbegin(); it != removed.rend(); ++it) {
    const Vertex& vertex = vertices[*it];
    auto entry = vertexIndex.find(std::string_view(vertex.name.data(), vertex.name.size()));
    if (entry != vertexIndex.end()) vertexIndex.erase(entry);
    vertices.erase(vertices.begin() + *it);
    fault::point();
  }
  // A recorded cycle through a dropped vertex cannot be printed any more.
  bool cycleLost = std::binary_search(removed.begin(), removed.end(), cycleStart);
  for (const Edge& edge : cyclePath)
    cycleLost = cycleLost || std::binary_search(removed.begin(), removed.end(), edge.to);
  if (cycleLost) {
    cyclePath.clear();
    cycleStart = -1;
  }
  renumber(removed);
  auto newIndex = [&](int32_t old) {
    return old - static_cast<int32_t>(std::lower_bound(removed.begin(), removed.end(), old) -
                                      removed.begin());
  };
  for (Edge& edge : cyclePath) edge.to = newIndex(edge.to);
  if (cycleStart >= 0) cycleStart = newIndex(cycleStart);
}

void DeadlockDetector::removeEdge(const std::string& first, const std::string& second,
                                  MultiLockTypes type) {
  const int32_t from = findVertex(first);
  const int32_t to = findVertex(second);
  if (from < 0 || to < 0) throw UnknownEdgeException(unknownEdge(first, second));
  auto& edges = vertices[from].edges;
  auto it = std::find_if(edges.begin(), edges.end(),
                         [&](const Edge& e) { return e.to == to && e.type == type; });
  if (it == edges.end()) throw UnknownEdgeException(unknownEdge(first, second));
  if (it->count == 1)
    eraseEdge(from, it);
  else
    --it->count;
}

bool DeadlockDetector::request(const std::string& resource, const std::string& token,
                               MultiLockTypes type, const std::string& note, bool skipCheck) {
  return ask(resource, token, type, note, skipCheck, nullptr, 0, true, 0);
}

bool DeadlockDetector::countCheck() {
  if (checkPeriod == 1) return true;
  int32_t seen = checkCounter.load(std::memory_order_relaxed);
  int32_t next;
  do {
    next = seen + 1 >= checkPeriod ? 0 : seen + 1;
  } while (!checkCounter.compare_exchange_weak(seen, next, std::memory_order_relaxed));
  return next == 0;
}

bool DeadlockDetector::ask(const std::string& resource, const std::string& token,
                           MultiLockTypes type, const std::string& note, bool skipCheck,
                           const StoreRecord* record, uint32_t stripe, bool keep,
                           uint64_t arrival) {
  if (checkPeriod <= 0) return false;
  auto& log = logger();
  LOG4CPLUS_TRACE(log, kPrefix << "Process " << token << " requesting "
                               << multiLockTypeToString(type) << " lock on " << resource);
  Hold hold(*this);
  int32_t tokenVertex = findVertex(token);
  int32_t resourceVertex = findVertex(resource);
  bool created = tokenVertex < 0 || resourceVertex < 0;
  // The first wait on a resource of the store brings its holders in.
  const bool mirroring = record && (resourceVertex < 0 || vertices[resourceVertex].stripe < 0);
  if (created || mirroring) {
    // Reclaiming renumbers: both ends are looked up again after it.
    makeRoom(2 + (mirroring ? record->owners.size() : 0));
    resourceVertex = vertexFor(resource, Resource);
    tokenVertex = vertexFor(token, Token);
  }
  if (mirroring) mirror(resourceVertex, *record, stripe);
  Edge* wait = nullptr;
  for (Edge& edge : vertices[resourceVertex].edges)
    if (edge.to == tokenVertex && edge.type == type) {
      wait = &edge;
      break;
    }
  created = created || wait == nullptr;
  // A request of the store takes the place its record's queue gave it (the earliest of its
  // token's waits there of this type), whatever the graph went through before. Any other new
  // request takes its place at the end of the resource's queue; one silent for so long that
  // the queue forgot it comes back at the end as well.
  const int64_t now = NonBlockMultiLock::monotonicNs();
  Edge& asked = wait ? *wait : appendEdge(resourceVertex, tokenVertex, type, true);
  const bool fresh = !wait || now - asked.askedNs > NonBlockMultiLock::kForgottenWaiterNs;
  if (record) {
    if (fresh || asked.guessed || arrival < asked.arrival) asked.arrival = arrival;
    asked.guessed = false;
  } else if (fresh) {
    asked.arrival = ++nextArrival;
    asked.guessed = now < rebuildingUntilNs;
  }
  asked.askedNs = now;
  addRequestNote(asked, note);
  fault::point();
  if (!skipCheck && countCheck()) {
    LOG4CPLUS_TRACE(log, kPrefix << "Deadlock detector began to detect.");
    // A token waits for another only at a resource that is asked for (edges leave it) and
    // either held (edges enter it) or asked for twice (a queue); without such a resource there
    // is no wait and no cycle, and the search has nothing to walk. Idle vertices are counted
    // on the way.
    bool contested = false;
    std::size_t idle = 0;
    for (const Vertex& vertex : vertices) {
      if (vertex.edges.empty()) {
        idle += vertex.incoming == 0;
      } else if (vertex.type == Resource && (vertex.incoming > 0 || vertex.edges.size() > 1)) {
        contested = true;
      }
    }
    // A cycle through the requesting token is searched for from it, walking only what it
    // waits for. With every request searched, one that does not pass through it was closed by
    // another request (or by a grant, and then a member's next request finds it): no more is
    // searched. With fewer searches, the whole graph is, so that a cycle elsewhere makes the
    // next request search again and a member of it learns of it.
    const bool mine = contested && searchFrom(tokenVertex, now);
    bool found = mine;
    if (contested && !mine && checkPeriod > 1) {
      const Waits waits = waitsByHolder(vertices, now);
      for (int32_t v = 0; v < static_cast<int32_t>(vertices.size()) && !found; ++v)
        if (vertices[v].type == Token && !waits[v].empty())
          found = findCycleThrough(vertices, waits, v);
    }
    LOG4CPLUS_DEBUG(log, kPrefix << "Deadlock detector was completed. Deadlock "
                                 << (found ? "detected." : "not detected."));
    if (!mine && idle > kIdleKept && 2 * idle > vertices.size()) reclaimIdle();
    if (mine) {
      DeadlockException refused(cycleToString(), cycleTokens());
      // Refused, the request waits for nothing: its edge goes under this same hold, so no
      // process can meet the cycle it closed once it has been refused.
      const int32_t r = findVertex(resource), t = findVertex(token);
      dropRequest(r, t, type);
      prune({r, t});
      throw refused;
    }
    // Failing a request outside the cycle would break nothing; search again on the next
    // request so that a member of the cycle learns of it.
    if (found) checkCounter.store(checkPeriod - 1, std::memory_order_relaxed);
  }
  if (!keep && created) {
    // A refused try-lock waits for nothing once searched: the edge it made goes again.
    dropRequest(findVertex(resource), findVertex(token), type);
  }
  LOG4CPLUS_TRACE(log, kPrefix << "Process " << token << " requested "
                               << multiLockTypeToString(type) << " lock on " << resource);
  return created;
}

void DeadlockDetector::acquire(const std::string& resource, const std::string& token,
                               MultiLockTypes type) {
  if (checkPeriod <= 0) return;
  auto& log = logger();
  LOG4CPLUS_TRACE(log, kPrefix << "Process " << token << " acquiring "
                               << multiLockTypeToString(type) << " lock on " << resource);
  Hold hold(*this);
  const int32_t resourceVertex = findVertex(resource);
  const int32_t tokenVertex = findVertex(token);
  if (resourceVertex < 0 || tokenVertex < 0)
    throw UnknownEdgeException(unknownEdge(resource, token));
  grantLocked(resourceVertex, tokenVertex, type);
  LOG4CPLUS_TRACE(log, kPrefix << "Process " << token << " acquired " << multiLockTypeToString(type)
                               << " lock on " << resource);
}

void DeadlockDetector::grantLocked(int32_t resourceVertex, int32_t tokenVertex,
                                   MultiLockTypes type) {
  auto& held = vertices[tokenVertex].edges;
  auto hold_it = std::find_if(held.begin(), held.end(), [&](const Edge& e) {
    return e.to == resourceVertex && e.type == type;
  });
  auto& waits = vertices[resourceVertex].edges;
  auto wait = std::find_if(waits.begin(), waits.end(),
                           [&](const Edge& e) { return e.to == tokenVertex && e.type == type; });
  if (hold_it == held.end() && wait != waits.end() && wait->count == 1) {
    // The only request becomes the hold, notes and all: the edge moves, nothing is allocated.
    held.splice(held.end(), waits, wait);
    held.back().to = resourceVertex;
    held.back().request = false;
    fault::point();
    --vertices[tokenVertex].incoming;
    ++vertices[resourceVertex].incoming;
    wait = waits.end();
  } else if (hold_it != held.end()) {
    ++hold_it->count;
  } else {
    appendEdge(tokenVertex, resourceVertex, type, false);
    hold_it = std::prev(held.end());
  }
  if (wait != waits.end()) {
    if (wait->count == 1) {
      for (const ShmString& note : wait->notes)
        addRequestNote(*hold_it, std::string(note.data(), note.size()));
      eraseEdge(resourceVertex, wait);
    } else {
      --wait->count;
    }
  }
}

bool DeadlockDetector::countClear() {
  if (clearPeriod <= 0) return false;
  if (++clearCounter != clearPeriod) return false;
  clearCounter = 0;
  return true;
}

void DeadlockDetector::decline(const std::string& resource, const std::string& token,
                               MultiLockTypes type) {
  if (checkPeriod <= 0) return;
  auto& log = logger();
  LOG4CPLUS_TRACE(log, kPrefix << "Process " << token << " declining "
                               << multiLockTypeToString(type) << " lock on " << resource);
  bool due;
  {
    Hold hold(*this);
    // Both ends stay, idle when nothing else touches them: the next request of either name
    // finds its vertex in place.
    removeEdge(resource, token, type);
    // Counted under the lock: two processes counting at once must not step past the period.
    due = countClear();
  }
  if (due) clear();
  LOG4CPLUS_TRACE(log, kPrefix << "Process " << token << " declined " << multiLockTypeToString(type)
                               << " lock on " << resource);
}

void DeadlockDetector::release(const std::string& resource, const std::string& token,
                               MultiLockTypes type) {
  if (checkPeriod <= 0) return;
  auto& log = logger();
  LOG4CPLUS_TRACE(log, kPrefix << "Process " << token << " releasing "
                               << multiLockTypeToString(type) << " lock on " << resource);
  bool due;
  {
    Hold hold(*this);
    removeEdge(token, resource, type);
    due = countClear();
  }
  if (due) clear();
  LOG4CPLUS_TRACE(log, kPrefix << "Process " << token << " released " << multiLockTypeToString(type)
                               << " lock on " << resource);
}

void DeadlockDetector::withdrawWaits(const std::string& token) {
  if (checkPeriod <= 0) return;
  Hold hold(*this);
  const int32_t t = findVertex(token);
  if (t < 0) return;
  std::vector<int32_t> touched{t};
  dropWaits(t, touched);
  for (std::size_t i = 1; i < touched.size(); ++i) settle(touched[i]);
  prune(touched);
}

void DeadlockDetector::dropRequest(int32_t r, int32_t t, MultiLockTypes type) {
  auto& edges = vertices[r].edges;
  auto wait = std::find_if(edges.begin(), edges.end(),
                           [&](const Edge& e) { return e.to == t && e.type == type; });
  if (wait != edges.end()) eraseEdge(r, wait);
  settle(r);
}

void DeadlockDetector::dropWaits(int32_t t, std::vector<int32_t>& touched) {
  for (int32_t r = 0; r < static_cast<int32_t>(vertices.size()) && vertices[t].incoming > 0; ++r) {
    auto& edges = vertices[r].edges;
    for (auto it = edges.begin(); it != edges.end();) {
      if (it->to == t && it->request) {
        auto next = std::next(it);
        eraseEdge(r, it);
        it = next;
        touched.push_back(r);
      } else {
        ++it;
      }
    }
  }
}

void DeadlockDetector::tokenLeft(const std::string& resource, const std::string& token,
                                 uint32_t stripe) {
  // Only a mirrored resource has holds in the graph, or waits of the store.
  if (checkPeriod <= 0 || !mirrors(stripe)) return;
  Hold hold(*this);
  const int32_t r = mirroredVertex(resource), t = findVertex(token);
  if (r < 0 || t < 0) return;
  auto& held = vertices[t].edges;
  for (auto it = held.begin(); it != held.end();) {
    auto next = std::next(it);
    if (it->to == r && !it->request) eraseEdge(t, it);
    it = next;
  }
  auto& waits = vertices[r].edges;
  for (auto it = waits.begin(); it != waits.end();) {
    auto next = std::next(it);
    if (it->to == t && it->request) eraseEdge(r, it);
    it = next;
  }
  // Without a request left, the resource is mirrored no more.
  settle(r);
  prune({r, t});
}

void DeadlockDetector::waitOn(const std::string& resource, const std::string& token,
                              MultiLockTypes type, uint32_t stripe, const StoreRecord& record,
                              std::optional<uint64_t> arrival) {
  // The record numbers its waiters from 0, the graph from 1 (0: no place, in a search); a
  // try-lock is refused behind every waiter of the record.
  ask(resource, token, type, std::string(), false, &record, stripe % kStripes, arrival.has_value(),
      arrival ? *arrival + 1 : std::numeric_limits<uint64_t>::max());
}

void DeadlockDetector::granted(const std::string& resource, const std::string& token,
                               MultiLockTypes type, uint32_t stripe) {
  if (checkPeriod <= 0) return;
  // A grant waits for nobody: it counts towards the period but is not searched; a search due
  // now is made by the next request, when anything waits at all.
  if (checkPeriod > 1 && countCheck() && mirroredTotal.load(std::memory_order_relaxed) > 0)
    checkCounter.store(checkPeriod - 1, std::memory_order_relaxed);
  if (!mirrors(stripe)) return;
  Hold hold(*this);
  int32_t r = mirroredVertex(resource);
  if (r < 0) return;
  int32_t t = findVertex(token);
  if (t < 0) {
    // A new holder; reclaiming renumbers, so the resource is looked up again.
    makeRoom(1);
    r = findVertex(resource);
    t = vertexFor(token, Token);
  }
  grantLocked(r, t, type);
  settle(r);
}

void DeadlockDetector::withdrawn(const std::string& resource, const std::string& token,
                                 MultiLockTypes type, uint32_t stripe) {
  if (checkPeriod <= 0 || !mirrors(stripe)) return;
  bool due;
  {
    Hold hold(*this);
    const int32_t r = mirroredVertex(resource);
    if (r < 0) return;
    removeEdge(resource, token, type);
    settle(r);
    due = countClear();
  }
  if (due) clear();
}

void DeadlockDetector::released(const std::string& resource, const std::string& token,
                                MultiLockTypes type, uint32_t stripe) {
  if (checkPeriod <= 0 || !mirrors(stripe)) return;
  bool due;
  {
    Hold hold(*this);
    if (mirroredVertex(resource) < 0) return;
    removeEdge(token, resource, type);
    due = countClear();
  }
  if (due) clear();
}

void DeadlockDetector::forgetStripe(uint32_t stripe) {
  stripe %= kStripes;
  if (checkPeriod <= 0 || !mirrors(stripe)) return;
  Hold hold(*this);
  std::vector<int32_t> touched;
  for (int32_t r = 0; r < static_cast<int32_t>(vertices.size()); ++r) {
    if (vertices[r].stripe != static_cast<int32_t>(stripe)) continue;
    auto& waits = vertices[r].edges;
    while (!waits.empty()) {
      touched.push_back(waits.front().to);
      eraseEdge(r, waits.begin());
    }
    // No request left: its holds go and it is mirrored no more.
    settle(r);
    touched.push_back(r);
  }
  prune(touched);
}

int32_t DeadlockDetector::mirroredVertex(const std::string& resource) const {
  const int32_t r = findVertex(resource);
  return r >= 0 && vertices[r].stripe >= 0 ? r : -1;
}

bool DeadlockDetector::hasRequests(int32_t vertex) const {
  for (const Edge& edge : vertices[vertex].edges)
    if (edge.request) return true;
  return false;
}

void DeadlockDetector::dropHolds(int32_t resource) {
  for (int32_t from = 0;
       from < static_cast<int32_t>(vertices.size()) && vertices[resource].incoming > 0; ++from) {
    auto& edges = vertices[from].edges;
    for (auto it = edges.begin(); it != edges.end();) {
      auto next = std::next(it);
      if (it->to == resource && !it->request) eraseEdge(from, it);
      it = next;
    }
  }
}

void DeadlockDetector::mirror(int32_t resource, const StoreRecord& record, uint32_t stripe) {
  // Counted first and marked last, and unmarked first and uncounted last in settle: a process
  // that ends half-way leaves the count too high (the stripe's grants look at the graph for
  // nothing), never a resource marked with holds that are not all there.
  ++mirrored[stripe];
  mirroredTotal.fetch_add(1, std::memory_order_relaxed);
  fault::point();
  try {
    // Holds left from an earlier time are not the record's: they go first.
    dropHolds(resource);
    for (const auto& owner : record.owners) {
      if (owner.second.isEmpty()) continue;
      const int32_t t = vertexFor(std::string(owner.first.data(), owner.first.size()), Token);
      for (MultiLockTypes type : {CONCURRENT_READ, CONCURRENT_WRITE, PROTECTED_READ, EXCLUSIVE}) {
        const int32_t held = owner.second.count(type);
        if (held > 0) appendEdge(t, resource, type, false).count = held;
      }
    }
  } catch (...) {
    --mirrored[stripe];
    mirroredTotal.fetch_sub(1, std::memory_order_relaxed);
    throw;
  }
  vertices[resource].stripe = static_cast<int32_t>(stripe);
}

void DeadlockDetector::settle(int32_t resource) {
  if (resource < 0 || resource >= static_cast<int32_t>(vertices.size())) return;
  Vertex& vertex = vertices[resource];
  if (vertex.stripe < 0 || hasRequests(resource)) return;
  const int32_t stripe = vertex.stripe;
  vertex.stripe = -1;
  fault::point();
  dropHolds(resource);
  --mirrored[stripe];
  mirroredTotal.fetch_sub(1, std::memory_order_relaxed);
}

void DeadlockDetector::clear() {
  Hold hold(*this);
  cyclePath.clear();
  std::vector<int32_t> candidates;
  for (std::size_t i = 0; i < vertices.size(); ++i)
    if (vertices[i].edges.empty()) candidates.push_back(static_cast<int32_t>(i));
  for (const Vertex& vertex : vertices) {
    std::vector<int32_t> targets;
    for (const Edge& edge : vertex.edges) targets.push_back(edge.to);
    std::sort(targets.begin(), targets.end());
    std::vector<int32_t> left;
    std::set_difference(candidates.begin(), candidates.end(), targets.begin(), targets.end(),
                        std::back_inserter(left));
    candidates.swap(left);
    if (candidates.empty()) return;
  }
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
    const Vertex& vertex = vertices[*it];
    auto entry = vertexIndex.find(std::string_view(vertex.name.data(), vertex.name.size()));
    if (entry != vertexIndex.end()) vertexIndex.erase(entry);
    vertices.erase(vertices.begin() + *it);
    fault::point();
  }
  renumber(candidates);
  LOG4CPLUS_TRACE(logger(), kPrefix << "Detector was cleared.");
}

void DeadlockDetector::renumber(const std::vector<int32_t>& removed) {
  if (removed.empty()) return;
  auto newIndex = [&](int32_t old) {
    return old - static_cast<int32_t>(std::lower_bound(removed.begin(), removed.end(), old) -
                                      removed.begin());
  };
  for (Vertex& vertex : vertices)
    for (Edge& edge : vertex.edges) edge.to = newIndex(edge.to);
  for (auto& entry : vertexIndex) entry.second = newIndex(entry.second);
}

}  // namespace latchd
