#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Wall-clock seconds since construction.
class Stopwatch
{
public:
    Stopwatch() : m_start(std::chrono::steady_clock::now()) {}
    double seconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    }

private:
    std::chrono::steady_clock::time_point m_start;
};

double median(std::vector<double> values);
// VmRSS of this process in bytes (0 when /proc is not readable).
std::int64_t residentBytes();

std::string ms(double seconds);      // "12.3 ms"
std::string secs(double seconds);    // "1.234 s"
std::string megabytes(double bytes); // "95.2 MB"
std::string fixed(double value, int decimals);
// " (goal ...: met)" / " (goal ...: NOT met)"
std::string verdict(bool met, const std::string &goal);

} // namespace bench
