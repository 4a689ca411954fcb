// The export of a logger readout of 32000 values with date and time, as a
// CSV file (semicolons, decimal commas) and as an Excel workbook with its
// statistics sheet and chart. Prints the CPU time of each (the median of
// ROUNDS runs) and what the workbook costs beyond the CSV file, against the
// goal of at most 1 s.
//
// Usage: bench_export_workbook [COUNT] [ROUNDS]
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "DataFolders.h"
#include "EXPORT.h"
#include "LoggerData.h"
#include "records.h"

namespace {

constexpr double kGoalSeconds = 1.0;

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A readout as the dialog leaves it: display texts in the three units, a
// few over-range readings, dates and times a second apart.
void fill_readout(int count) {
  free_logger_buffers();
  dl_data.assign(static_cast<std::size_t>(count) + 1, dl_record{});
  dl_num_value.assign(static_cast<std::size_t>(count) + 1, 0.0f);
  for (int k = 0; k < count; ++k) {
    dl_record& r = dl_data[k];
    const double ohms = 0.05 + (k % 9973) * 0.0137;
    if (k % 997 == 0)
      std::snprintf(r.value, sizeof r.value, ">>>");
    else if (ohms < 1.0)
      std::snprintf(r.value, sizeof r.value, "%.4f mOhm", ohms * 1000.0);
    else if (ohms < 1000.0)
      std::snprintf(r.value, sizeof r.value, "%.4f Ohm", ohms);
    else
      std::snprintf(r.value, sizeof r.value, "%.4f kOhm", ohms / 1000.0);
    const int s = k % 86400;
    std::snprintf(r.date, sizeof r.date, "%02d.01.2013", 1 + k / 86400);
    std::snprintf(r.time, sizeof r.time, "%02d:%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60, k % 100);
  }
  dl_mem_counts = count;
  dl_buffers_allocated = 1;
  dl_readout = {0, 1, count, 0, 0};
  state::compare.state = 1;
  state::compare.limit_count = 4;
  const double limits[4] = {120.0, 110.0, 20.0, 10.0};
  std::copy(limits, limits + 4, state::compare.limit);
}

template <class Export>
double median_cpu(int rounds, Export run) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const double t0 = cpu_seconds();
    if (!run()) {
      std::fprintf(stderr, "export failed\n");
      std::exit(1);
    }
    times.push_back(cpu_seconds() - t0);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 1000000) : 32000;
  const int rounds = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, 100) : 5;
  QTemporaryDir dir;
  if (!dir.isValid()) return 1;
  set_user_data_folder(dir.path());
  QDir(dir.path()).mkpath(QStringLiteral("format.for"));
  QFile format(dir.filePath(QStringLiteral("format.for/csv_de.for")));
  if (!format.open(QIODevice::WriteOnly)) return 1;
  format.write("1000 \t\t   Max Anzahl der Zeilen\r\n.csv        Datei Extension\r\n,         Dezimal Trenner\r\n"
               ";         SpaltenTrenner");
  format.close();
  fill_readout(count);

  const QString csv = dir.filePath(QStringLiteral("block.csv"));
  const QString xlsx = dir.filePath(QStringLiteral("block.xlsx"));
  QString error;
  const double csv_cpu = median_cpu(rounds, [&] { return export_datalogger_file("csv_de.for", csv, "Bench", &error) == 1; });
  const double xlsx_cpu = median_cpu(rounds, [&] { return export_datalogger_workbook(xlsx, "Bench", &error) == 1; });
  const double beyond = xlsx_cpu - csv_cpu;
  std::printf("export of %d values with date and time (median of %d runs, CPU time)\n", count, rounds);
  std::printf("  CSV file       %8.3f s  (%lld bytes)\n", csv_cpu, static_cast<long long>(QFile(csv).size()));
  std::printf("  workbook       %8.3f s  (%lld bytes)\n", xlsx_cpu, static_cast<long long>(QFile(xlsx).size()));
  std::printf("  beyond the CSV %8.3f s  goal at most %.1f s: %s\n", beyond, kGoalSeconds,
              beyond <= kGoalSeconds ? "met" : "MISSED");
  free_logger_buffers();
  return beyond <= kGoalSeconds ? 0 : 1;
}
