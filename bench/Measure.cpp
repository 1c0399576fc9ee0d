/*
 * Small helpers that reduce timings to a median, read the process's memory use and format figures
 * for printing.
 */
#include "Measure.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace bench {

// Works on its own copy, so the caller's order is kept. An even count averages the middle two: 4,
// 1, 3, 2 gives 2.5; no values give 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Resident memory as Linux reports it, or 0 when the entry cannot be found.
std::int64_t residentBytes()
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6)) * 1024; // given in kB
    return 0;
}

std::string fixed(double value, int decimals)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

std::string ms(double seconds) { return fixed(seconds * 1000, 1) + " ms"; }
std::string secs(double seconds) { return fixed(seconds, 3) + " s"; }
std::string megabytes(double bytes) { return fixed(bytes / 1e6, 1) + " MB"; }

std::string verdict(bool met, const std::string &goal)
{
    return " (goal " + goal + ": " + (met ? "met" : "NOT met") + ")";
}

} // namespace bench
