// SPDX-License-Identifier: Apache-2.0
// Stand-in child program for the front end's runner tests. Each argument is
// one step, carried out in order:
//   out:TEXT        write TEXT to standard output
//   err:TEXT        write TEXT to standard error
//   sleep:MS        sleep MS milliseconds
//   ignore-term     ignore SIGTERM from here on
//   print-args      write every later argument as "<ARG>\n" to standard output
//                   and stop reading steps
//   exit:CODE       end at once with status CODE
// Without exit:, the program ends with status 0.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <unistd.h>

namespace {

void writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written <= 0)
            std::exit(99);
        text.remove_prefix(static_cast<size_t>(written));
    }
}

void sleepMilliseconds(long ms)
{
    timespec pause{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&pause, &pause) != 0) {
    }
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view step = argv[i];
        if (step.starts_with("out:")) {
            writeAll(STDOUT_FILENO, step.substr(4));
        } else if (step.starts_with("err:")) {
            writeAll(STDERR_FILENO, step.substr(4));
        } else if (step.starts_with("sleep:")) {
            sleepMilliseconds(std::atol(argv[i] + 6));
        } else if (step == "ignore-term") {
            std::signal(SIGTERM, SIG_IGN);
        } else if (step == "print-args") {
            for (int k = i + 1; k < argc; ++k) {
                writeAll(STDOUT_FILENO, "<");
                writeAll(STDOUT_FILENO, argv[k]);
                writeAll(STDOUT_FILENO, ">\n");
            }
            return 0;
        } else if (step.starts_with("exit:")) {
            return std::atoi(argv[i] + 5);
        } else {
            writeAll(STDERR_FILENO, "fake_child: unknown step\n");
            return 98;
        }
    }
    return 0;
}
