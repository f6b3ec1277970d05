// The figures measured from outside, one function each; each prints its
// rows (outside/report.h), a failed one too, and returns.
#pragma once

namespace bench {

void StartUp();                   // startup_figures.cpp
void ConnectBehindSilentPorts();  // connect_figures.cpp
void ConnectScan();               // connect_figures.cpp
void IdleAndLineRate();           // cpu_figures.cpp
void CpuAgainstCat();             // rate_figures.cpp
void ReadWays();                  // read_ways_figures.cpp
void SilenceToDone();             // download_figures.cpp
void SilenceWakeUps();            // download_figures.cpp
void MemoryFigures();             // download_figures.cpp
void Throughput();                // throughput_figures.cpp

// The floor that the CPU figures start: a process that only sleeps 16 ms
// at a time (`process_figures --sleeper`).
[[noreturn]] void Sleeper();

}  // namespace bench
