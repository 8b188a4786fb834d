// Importing a 20 MB package (200 named files of 100 KiB that do not compress) through the
// registry facade, side by side in one run with plain libarchive extraction of the same
// archive into a directory, on a scratch registry of the harness's server. Each import is of
// a new version, so none is a duplicate. Each repetition times one import and one extraction
// of a package written just before (the order alternating), so that both sides of a pair ran in
// the same moment of a shared machine. A third side is the plain extraction followed by a plain
// copy of the archive into a file (128 KiB reads and writes): the import keeps the archive in
// the repository besides laying its files out, so it writes twice the bytes of the extraction,
// and on a file system that cannot share blocks between files (ext4) that copy costs about what
// the extraction does. What each side wrote is removed once it is timed, so
// that no side's dirty pages pile up to be written back while a later one is timed. Printed at
// the end:
//   import/extract = the facade's import over the plain extraction, the median of the pairs'
//   ratios with their spread (target <= 1.3);
//   import/extract+copy = the import over plain libarchive work plus a separate copy;
//   extract+copy/extract = that side's own ratio. It is the cost of that way of keeping a copy,
//   not a floor of every import: one that writes the copy from the bytes it reads anyway, and
//   checks the members' checksums faster than libarchive does (zlib's), goes below it;
//   and the processor times of the three sides, and the file system the work folder is on
//   (TMPDIR, else /tmp).
#include "../tests/ZipTestUtil.h"
#include "ScratchRegistry.h"
#include "korvel/testing/Descriptors.h"
#include "korvel/testing/PairedTimes.h"
#include "xib/Controller/Registry.h"
#include "xib/Controller/RegistryConfiguration.h"
#include "xib/Registry/Package.h"

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const int kFiles = 200;
const std::size_t kFileBytes = 100 * 1024;

korvel::testing::PairedTimes times;
// The processor time of each side, all of the process's threads counted.
korvel::testing::PairedTimes processorTimes;

double processorSeconds() {
  struct timespec now {};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The wall time since `start`; keeps the processor time since `processorStart` under `name`.
double seconds(Clock::time_point start, const char* name, double processorStart) {
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  processorTimes.keep(name, processorSeconds() - processorStart);
  return wall;
}

std::string descriptor(int version) {
  std::string shots;
  for (int i = 0; i < kFiles; ++i) {
    shots += "<screenshot path=\"shots/" + std::to_string(i) +
             ".png\"><description>d</description></screenshot>";
  }
  korvel::testing::descriptors::Package p;
  p.id = "urn:bench";
  p.name = "Bench";
  p.version = std::to_string(version);
  p.presentation = "<summary>s</summary>" + shots;
  return korvel::testing::descriptors::text(p);
}

void writePackage(const std::string& path, int version) {
  struct archive* zip = archive_write_new();
  archive_write_set_format_zip(zip);
  archive_write_open_filename(zip, path.c_str());
  // Incompressible contents, made once.
  static const std::vector<std::string> contents = [] {
    std::mt19937 random(42);
    std::vector<std::string> files(kFiles, std::string(kFileBytes, '\0'));
    for (std::string& file : files) {
      for (std::size_t i = 0; i + 4 <= file.size(); i += 4) {
        const std::uint32_t word = random();
        std::memcpy(&file[i], &word, 4);
      }
    }
    return files;
  }();
  ziptest::addMember(zip, "APP-META.xml", descriptor(version));
  for (int i = 0; i < kFiles; ++i) {
    ziptest::addMember(zip, "shots/" + std::to_string(i) + ".png", contents[i]);
  }
  archive_write_close(zip);
  archive_write_free(zip);
  // KORVEL_IMPORT_BENCH_SETTLED=1: the package is on disk before it is timed, as one uploaded a
  // while before (a clone of an archive whose data is still only in memory waits for it to be
  // written first).
  static const bool settled = std::getenv("KORVEL_IMPORT_BENCH_SETTLED") != nullptr;
  if (settled) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
  }
}

// Every regular entry into `directory`, as a plain installer would.
void extractAll(const std::string& path, const fs::path& directory) {
  struct archive* zip = archive_read_new();
  archive_read_support_filter_all(zip);
  archive_read_support_format_zip(zip);
  archive_read_open_filename(zip, path.c_str(), 65536);
  std::vector<char> buffer(65536);
  struct archive_entry* entry = nullptr;
  while (archive_read_next_header(zip, &entry) == ARCHIVE_OK) {
    const fs::path target = directory / archive_entry_pathname(entry);
    fs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary);
    la_ssize_t got = 0;
    while ((got = archive_read_data(zip, buffer.data(), buffer.size())) > 0)
      out.write(buffer.data(), got);
  }
  archive_read_free(zip);
}

// A plain copy of the file, as the import keeps one in the repository.
void copyFile(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  std::vector<char> buffer(128 << 10);
  ssize_t got = 0;
  while (in >= 0 && out >= 0 && (got = ::read(in, buffer.data(), buffer.size())) > 0) {
    if (::write(out, buffer.data(), static_cast<std::size_t>(got)) != got) break;
  }
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
}

struct Setup {
  Setup() {
    // TMPDIR picks the file system: where it shares blocks between files (XFS, Btrfs) the
    // import's copy of the archive is a clone, elsewhere it is written while the archive is read.
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/xib-import-bench-XXXXXX";
    if (::mkdtemp(&pattern[0]) == nullptr) {
      std::perror("xib_package_import_bench: cannot make its work folder");
      std::exit(1);
    }
    work = pattern;
    repository = work + "/repository";
    fs::create_directory(repository);
    const auto parameters = registry.parameters();
    configuration.setDBConnectionInfo("", parameters.at("DriverLibrary"), parameters.at("Host"),
                                      parameters.at("Port"), parameters.at("Database"));
    configuration.setDBAuthInfo(parameters.at("UserName"), parameters.at("Password"));
    configuration.setPackageRepositoryPath(repository);
    facade = Xib::Controller::Registry(configuration);
  }
  ~Setup() { fs::remove_all(work); }
  xibtest::ScratchRegistry registry{"xibbench"};
  Xib::Controller::RegistryConfiguration configuration;
  Xib::Controller::Registry facade;
  std::string work;
  std::string repository;
};

Setup& setup() {
  static Setup instance;
  return instance;
}

int version = 0;

double timedImport() {
  const std::string path = setup().work + "/import.zip";
  writePackage(path, ++version);
  const double processorStart = processorSeconds();
  const Clock::time_point start = Clock::now();
  const Xib::Registry::Package package = setup().facade.importPackage(path);
  const double wall = seconds(start, "import", processorStart);
  fs::remove_all(package.getContentRootURI());
  fs::remove(package.getArchiveURI());
  return wall;
}

// The plain extraction of a package into a folder of its own, and with `copy` a plain copy of
// the archive beside it.
double timedExtraction(const std::string& name, bool copy) {
  const std::string path = setup().work + "/" + name + ".zip";
  writePackage(path, ++version);
  const fs::path target = setup().work + "/" + name + "-" + std::to_string(version);
  const double processorStart = processorSeconds();
  const Clock::time_point start = Clock::now();
  extractAll(path, target);
  if (copy) copyFile(path, target.string() + ".zip");
  const double wall = seconds(start, copy ? "extract+copy" : "extract", processorStart);
  fs::remove_all(target);
  fs::remove(target.string() + ".zip");
  return wall;
}

double timedExtract() { return timedExtraction("plain", false); }
double timedExtractAndCopy() { return timedExtraction("copied", true); }

// One set of the three sides a repetition, in an order that turns with each repetition; the
// packages are written outside the timed part.
void BM_ImportBesideExtract(benchmark::State& state) {
  using Side = double (*)();
  const std::pair<const char*, Side> sides[] = {
      {"import", timedImport}, {"extract", timedExtract}, {"extract+copy", timedExtractAndCopy}};
  const std::size_t count = sizeof sides / sizeof sides[0];
  std::size_t first = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t i = 0; i < count; ++i) {
      const auto& side = sides[(first + i) % count];
      times.keep(side.first, side.second());
    }
    first = (first + 1) % count;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ImportBesideExtract)->Iterations(21)->Unit(benchmark::kMillisecond);

// The work folder's file system, and whether one file there can be made a clone of another.
std::string fileSystemOf(const std::string& folder) {
  struct statfs about {};
  std::string name = "another file system";
  if (::statfs(folder.c_str(), &about) == 0) {
    switch (static_cast<unsigned long>(about.f_type)) {
      case 0xEF53:
        name = "ext4";
        break;
      case 0x58465342:
        name = "XFS";
        break;
      case 0x9123683E:
        name = "Btrfs";
        break;
      case 0x01021994:
        name = "tmpfs";
        break;
      default:
        break;
    }
  }
  const std::string from = folder + "/clone-probe-from";
  const std::string to = folder + "/clone-probe-to";
  const int in = ::open(from.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int out = ::open(to.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool shares = false;
  if (in >= 0 && out >= 0 && ::write(in, "probe", 5) == 5) shares = ::ioctl(out, FICLONE, in) == 0;
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  ::unlink(from.c_str());
  ::unlink(to.c_str());
  return name + (shares ? ", blocks shared between files (the copy is a clone)"
                        : ", no blocks shared between files (the copy is written)");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  const korvel::testing::RatioSpread ratio = times.ratio("import", "extract");
  if (ratio.count > 0) {
    std::printf("work folder %s: %s\n", setup().work.c_str(), fileSystemOf(setup().work).c_str());
    std::printf("import %.1f ms, extraction %.1f ms, extraction + copy %.1f ms (medians)\n",
                korvel::testing::spreadOf(times.of("import")).median * 1e3,
                korvel::testing::spreadOf(times.of("extract")).median * 1e3,
                korvel::testing::spreadOf(times.of("extract+copy")).median * 1e3);
  }
  times.printRatios(
      {{"import", "extract"}, {"import", "extract+copy"}, {"extract+copy", "extract"}});
  std::printf(
      "processor time: import %.1f ms, extraction %.1f ms, extraction + copy %.1f ms "
      "(medians)\n",
      korvel::testing::spreadOf(processorTimes.of("import")).median * 1e3,
      korvel::testing::spreadOf(processorTimes.of("extract")).median * 1e3,
      korvel::testing::spreadOf(processorTimes.of("extract+copy")).median * 1e3);
  for (const char* other : {"extract", "extract+copy"}) {
    const korvel::testing::RatioSpread s = processorTimes.ratio("import", other);
    if (s.count > 0) korvel::testing::printRatio(std::string("processor import/") + other + ":", s);
  }
  if (ratio.count > 0) std::printf("target <= 1.3: %s\n", ratio.median <= 1.3 ? "met" : "NOT met");
  return 0;
}
