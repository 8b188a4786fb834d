// DeadlockDetector: the wait-for graph of the lock store, kept in the shared segment as a
// member of the shared multi-lock container, one per segment.
//
// Vertices are resources and tokens in one name space; an edge from a resource to a token is
// a pending request of that lock type, an edge from a token to a resource a held lock. A token
// waits for another when it asks for a resource on which the other holds a conflicting type; a
// deadlock is a cycle of such waits: a cycle of the graph in which, at every resource on it,
// the type asked for conflicts with the type held and the asking token is not the holder (a
// holder is never refused for its own holds, so one upgrader alone waits for nobody). Every
// `checkPeriod`-th request (counted over all processes) searches for a deadlock through the
// requesting token, whatever the order of the vertices, and fails that request with
// DeadlockException, withdrawing its wait edge in the same hold of `mutex`: no other process
// ever sees the cycle the refusal ended. A vertex left without edges (a token without locks
// and waits, a resource nobody holds or asks for) stays idle, to be used again by the next
// request of its name without touching the allocator; idle vertices are dropped together when
// the vertex table is full, when a search finds them to be most of the graph, and at once for
// a token whose waits are withdrawn (its client ended or died). So the graph holds what is
// live plus a bounded share of idle vertices, and its cost is bounded by that. Edges given
// up go to a small spare list and are used again, notes storage included. Every
// `clearPeriod`-th decline or release still runs `clear`, which drops every idle vertex.
// Both periods are read from
// "deadlock.check_period" and "deadlock.clear_period" when the record is built; a period of 0 (or
// below) switches that part off, and with the check period off every operation returns at once.
//
// Concurrency: every reading and change of the graph and its counters happens under `mutex`,
// a spin word in the segment that records its owner's pid; a waiter that finds the owner
// dead takes the word over. The graph's memory comes from the segment allocator, whose
// out-of-memory error reaches the caller with what was added before it left in place.
#pragma once

#include "SharedTypes.h"
#include "latchd/MultiLockTypes.h"
#include "latchd/lm_lib_export.h"
#include "non_blocking_lock/MultiLock.h"

#include <boost/container/list.hpp>
#include <boost/container/map.hpp>
#include <boost/container/vector.hpp>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace log4cplus {
class Logger;
}

namespace latchd {

class LM_LIB_EXPORT DeadlockDetector {
 public:
  using ShmString = SharedTypes::string;
  template <class T>
  using Allocator = SharedTypes::allocator<T>;

  enum VertexType : int32_t { Resource = 0, Token = 1 };

  // A missing vertex or edge: an internal error of the graph, not a lock-manager exception.
  class LM_LIB_EXPORT UnknownEdgeException : public std::runtime_error {
   public:
    explicit UnknownEdgeException(const std::string& text);
    ~UnknownEdgeException() override;
  };

  struct LM_LIB_EXPORT Edge {
    using Notes = boost::container::vector<ShmString, Allocator<ShmString>>;

    Edge(int32_t to, MultiLockTypes type, const Allocator<void>& allocator);
    // Same edge: same target and lock type; notes and count take no part.
    bool operator==(const Edge& other) const { return to == other.to && type == other.type; }
    void addNote(const std::string& text);

    // How a step of a recorded cycle passes through a resource's queue (cyclePath only).
    enum Queue : int32_t { NotQueued = 0, QueuedAhead = 1, QueuedBehind = 2 };

    Notes notes;
    int32_t to;
    MultiLockTypes type;
    int32_t count;
    // Requests only: the order of their first arrival (the detector's request number) and when
    // they were last asked (CLOCK_MONOTONIC ns).
    uint64_t arrival = 0;
    int64_t askedNs = 0;
    int32_t queue = NotQueued;
  };

  struct LM_LIB_EXPORT Vertex {
    using Edges = boost::container::list<Edge, Allocator<Edge>>;

    Vertex(const std::string& name, VertexType type, const Allocator<void>& allocator);

    Edges edges;
    ShmString name;
    int32_t type;
    // Edges of other vertices that end here.
    int32_t incoming = 0;
  };

  using Vertices = boost::container::vector<Vertex, Allocator<Vertex>>;
  using VertexIndex = boost::container::map<ShmString, int32_t, NonBlockMultiLock::ByteLess,
                                            Allocator<std::pair<const ShmString, int32_t>>>;
  using Path = boost::container::vector<Edge, Allocator<Edge>>;

  // 0 free, else the pid of the holder. Not recursive.
  class LM_LIB_EXPORT SpinMutex {
   public:
    void lock();
    void unlock();
    uint32_t owner() const { return word_.load(std::memory_order_relaxed); }

   private:
    std::atomic<uint32_t> word_{0};
  };

  explicit DeadlockDetector(const Allocator<void>& allocator);
  DeadlockDetector(const DeadlockDetector&) = delete;
  DeadlockDetector& operator=(const DeadlockDetector&) = delete;

  // Not const: the logging macros copy a const logger (two atomic reference-count changes
  // for every line, printed or not) and take a non-const one by reference.
  static log4cplus::Logger& logger();
  // "RESOURSE", "TOKEN", or "" for any other number.
  static const char* vertexTypeToString(int32_t type);
  // False when the two lock types conflict.
  static bool compatible(MultiLockTypes a, MultiLockTypes b);

  // The operations the container reports. `request` throws DeadlockException with the cycle
  // text when its search finds a cycle that the token is part of; the wait edge is gone by
  // then (the refused request waits for nothing). It returns true when the wait edge was made
  // by this call. acquire, decline and release
  // throw UnknownEdgeException for what the graph does not hold, and change nothing then.
  bool request(const std::string& resource, const std::string& token, MultiLockTypes type,
               const std::string& note, bool skipCheck);
  void acquire(const std::string& resource, const std::string& token, MultiLockTypes type);
  void decline(const std::string& resource, const std::string& token, MultiLockTypes type);
  void release(const std::string& resource, const std::string& token, MultiLockTypes type);
  // Withdraws every wait of `token` (its clients wait nowhere any more, or are gone).
  void withdrawWaits(const std::string& token);
  // Drops the vertices without edges in or out, renumbers the rest in their order and empties
  // `cyclePath`. Takes `mutex`.
  void clear();

  // Graph primitives; the caller holds `mutex`. They keep vertices (the operations above drop
  // the ones left untouched).
  Edge& addEdge(const std::string& first, VertexType firstType, const std::string& second,
                MultiLockTypes type);
  void removeEdge(const std::string& first, const std::string& second, MultiLockTypes type);

  // Cycle search over `graph`; records the last tested cycle in cycleStart and cyclePath.
  // The caller holds `mutex` when `graph` is `vertices`.
  bool run(const Vertices& graph);
  bool runLocked();
  bool runOnCopy();
  // One line per edge of the recorded cycle, in cycle order; "" when none was tested.
  std::string cycleToString() const;
  // The same line for every edge of the graph. Takes `mutex`.
  std::string graphToString();

  // The graph and its counters are guarded by mutex; the periods are set once, when the record
  // is built.
  Path cyclePath;            // guarded by mutex
  int32_t cycleStart;        // guarded by mutex
  Vertices vertices;         // guarded by mutex
  VertexIndex vertexIndex;   // guarded by mutex
  Vertex::Edges spareEdges;  // guarded by mutex; edges given up, kept for reuse
  int32_t clearPeriod;
  int32_t clearCounter;  // guarded by mutex
  int32_t checkPeriod;
  int32_t checkCounter;      // guarded by mutex
  uint64_t nextArrival = 0;  // guarded by mutex; the number of the last new request
  SpinMutex mutex;

 private:
  // One wait of a token for another: `holder` holds `hold` on a resource that `waiter` asks
  // for with `wait`, the two types conflicting; or, `queued`, `hold` is the holder's earlier
  // request on that resource, ahead of `wait` in its queue.
  struct Wait {
    int32_t waiter;
    int32_t holder;
    int32_t resource;
    const Edge* hold;
    const Edge* wait;
    bool queued;
  };
  using Waits = std::vector<std::vector<Wait>>;
  // Per token vertex, the waits in which it is the holder (or the request ahead), as of `now`.
  static Waits waitsByHolder(const Vertices& graph, int64_t now);
  // Whether `token` is on a deadlock cycle; records that cycle when it is.
  bool findCycleThrough(const Vertices& graph, const Waits& waits, int32_t token);
  // Records the cycle of waits, starting at its resource with the lowest index.
  void recordCycle(const std::vector<const Wait*>& cycle);
  void renumber(const std::vector<int32_t>& removed);
  // Erases `edge` of vertex `from`'s list (into the spare list while it has room).
  void eraseEdge(int32_t from, Vertex::Edges::iterator edge);
  // Appends a new edge from `from` to `to`, a spare one when there is.
  Edge& appendEdge(int32_t from, int32_t to, MultiLockTypes type);
  // Drops the vertices among `candidates` that no edge leaves or enters.
  void prune(std::vector<int32_t> candidates);
  // Drops every idle vertex.
  void reclaimIdle();
  // Makes room in the vertex table for two more vertices: idle ones go first, and the table
  // grows only when live vertices fill at least half of it.
  void makeRoom();
  std::string edgeLine(const Vertices& graph, int32_t from, const Edge& edge) const;
  int32_t findVertex(const std::string& name) const;
  // Counts one decline or release under `mutex`; true when the graph is due to be cleared.
  bool countClear();
  int32_t vertexFor(const std::string& name, VertexType type);
};

}  // namespace latchd
