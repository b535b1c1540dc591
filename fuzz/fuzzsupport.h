#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

// What every harness needs around the reader it feeds.
namespace fuzz {

// Starts the Qt application once per process (offscreen: fonts and images work without a
// display); cheap on every later call.
void init();

// The input as a file of the given name in this process's scratch directory, replaced on
// every call; returns its path.
QString writeInput(const uint8_t* data, size_t size, const QString& name);

// The scratch directory, for files a harness writes itself.
QString scratchDir();

// A property of the reader does not hold: says which and aborts, so that the fuzzer keeps
// the input that showed it; in replay mode throws PropertyFailure instead.
[[noreturn]] void fail(const char* property, const QString& detail = QString());

struct PropertyFailure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// For the suite's replay of saved inputs: a failed property throws, naming the input's test.
void replayMode();

} // namespace fuzz
