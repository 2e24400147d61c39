// How long the described pauses last: the download's 10 ms pause after each receive and the
// datagram worker's 5 ms pause every fifth pass, each measured with the performance counter, first
// on the system's default timer tick and then with the 1 ms resolution the launcher holds.
//
//   scripts/with-wine.sh BUILD wine pause_length_bench.exe [SAMPLES]
#include "platform/Clock.h"
#include "platform/FineTimer.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Pause {
    const char* name;
    uint32_t ms;
};

void Measure(const Pause& pause, int samples, const char* tick) {
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    std::vector<double> lengths;
    for (int i = 0; i < samples; ++i) {
        QueryPerformanceCounter(&start);
        platform::SleepMs(pause.ms);
        QueryPerformanceCounter(&end);
        lengths.push_back(1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) /
                          static_cast<double>(frequency.QuadPart));
    }
    std::sort(lengths.begin(), lengths.end());
    double sum = 0;
    for (double length : lengths) sum += length;
    std::printf("%-16s %2u ms  %-13s mean %6.2f ms  median %6.2f ms  p99 %6.2f ms  (%d pauses)\n", pause.name, pause.ms,
                tick, sum / samples, lengths[lengths.size() / 2], lengths[lengths.size() * 99 / 100], samples);
}

}  // namespace

int main(int argc, char** argv) {
    const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const Pause pauses[] = {{"download pause", 10}, {"worker pause", 5}};
    for (const Pause& pause : pauses) Measure(pause, samples, "default tick");
    platform::HoldFineTimerUntilExit();
    for (const Pause& pause : pauses) Measure(pause, samples, "1 ms tick");
    return 0;
}
