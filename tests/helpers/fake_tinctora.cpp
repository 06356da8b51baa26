// SPDX-License-Identifier: Apache-2.0
// Stand-in for the converter in the front end's batch tests.
//
// Every run appends one line to the file named by FAKE_TINCTORA_LOG: its
// arguments, separated by tabs. It then prints a few lines the way the
// converter does. An image path containing "slow" keeps it printing for
// FAKE_TINCTORA_SLOW_MS milliseconds (a minute when unset), so that a test
// can act while it runs. One containing "fail" ends with status 1, as the
// converter does for a file it could not convert. With --if-exists=skip, one
// containing "exists" is left alone as the converter leaves a file whose
// output exists. FAKE_TINCTORA_WRITES, when set, is the output name its
// "Processing" line gives, as the converter's does; without it the line
// names no output.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char* argv[])
{
    if (const char* logPath = std::getenv("FAKE_TINCTORA_LOG")) {
        std::ofstream log(logPath, std::ios::app);
        for (int i = 1; i < argc; ++i)
            log << (i > 1 ? "\t" : "") << argv[i];
        log << '\n';
    }

    const std::string image = argc > 1 ? argv[argc - 1] : "";
    bool skipExisting = false;
    for (int i = 1; i < argc; ++i)
        skipExisting = skipExisting || std::strcmp(argv[i], "--if-exists=skip") == 0;
    if (skipExisting && image.find("exists") != std::string::npos) {
        std::printf("\nSkipping 1 of 1: %s (its output %s.old exists)\n\nFinished", image.c_str(), image.c_str());
        return 0;
    }
    if (const char* writes = std::getenv("FAKE_TINCTORA_WRITES"))
        std::printf("\nProcessing 1 of 1: %s -> %s\n", image.c_str(), writes);
    else
        std::printf("\nProcessing 1 of 1: %s\n", image.c_str());
    std::fflush(stdout);

    if (image.find("slow") != std::string::npos) {
        const char* slowMs = std::getenv("FAKE_TINCTORA_SLOW_MS");
        const long steps = (slowMs ? std::atol(slowMs) : 60000) / 50;
        for (long i = 0; i < steps; ++i) {
            std::printf(".");
            std::fflush(stdout);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (image.find("fail") != std::string::npos) {
        std::fprintf(stderr, "\nError: Can't open input file: %s", image.c_str());
        return 1;
    }
    std::printf("\nFinished");
    std::fflush(stdout);
    return 0;
}
