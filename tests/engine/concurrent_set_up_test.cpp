// SPDX-License-Identifier: Apache-2.0
// Set-ups on several threads at once, each with its own handler: every
// handler gets exactly the text its own set-up says, in its order, and a
// fatal error reaches only the set-up that met it.
#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "engine_test_support.h"

namespace {

constexpr int kRounds = 40;

struct Job {
  EngineSettings settings;
  RecordingHandler handler;
  std::vector<std::string> faults;
};

// One round of a job: its text is recorded by its handler, a fatal error in
// the job's list of faults.
void setUpOnce(Job& job) {
  ColorSpace in, out;
  try {
    setUpParameters(job.settings, job.handler, in, out);
  } catch (const EngineFatalError& fault) {
    job.faults.emplace_back(fault.what());
  }
}

std::vector<Job> makeJobs() {
  std::vector<Job> jobs(3);
  // Full diagnostics with both adjustments: many pieces of text.
  jobs[0].settings.verbosity = 7;
  jobs[0].settings.gammaFactor[1] = 1.2;
  jobs[0].settings.saturationFactor[0] = 0.8;
  // Progress only, then a fatal error.
  jobs[1].settings.verbosity = MSG_PROGRESS;
  jobs[1].settings.outParamFile = "/nonexistent/folder/space.txt";
  // Silent.
  jobs[2].settings.verbosity = 0;
  return jobs;
}

TEST(ConcurrentSetUp, EachHandlerGetsOnlyItsOwnSetUpsText) {
  // What each set-up says when it runs alone.
  std::vector<Job> alone = makeJobs();
  for (Job& job : alone) setUpOnce(job);
  ASSERT_NE(alone[0].handler.output.find("Adjusting color space chromaticity matrix"), std::string::npos);
  ASSERT_EQ(alone[1].handler.output,
            "\nNo input color space file specified -- using defaults"
            "\nReading parameter file: /nonexistent/folder/space.txt\n");
  ASSERT_EQ(alone[1].faults, std::vector<std::string>{"\nError: Could not open /nonexistent/folder/space.txt"});
  ASSERT_EQ(alone[2].handler.output, "");

  // The same set-ups, round after round, side by side.
  std::vector<Job> together = makeJobs();
  std::barrier start(static_cast<std::ptrdiff_t>(together.size()));
  std::vector<std::thread> threads;
  for (Job& job : together) {
    threads.emplace_back([&job, &start] {
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) setUpOnce(job);
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (std::size_t j = 0; j < together.size(); ++j) {
    std::string expected;
    std::vector<std::string> expectedFaults;
    for (int round = 0; round < kRounds; ++round) {
      expected += alone[j].handler.output;
      expectedFaults.insert(expectedFaults.end(), alone[j].faults.begin(), alone[j].faults.end());
    }
    EXPECT_EQ(together[j].handler.output, expected) << "set-up " << j;
    EXPECT_EQ(together[j].faults, expectedFaults) << "set-up " << j;
  }
}

}  // namespace
