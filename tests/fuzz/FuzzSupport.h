// What the fuzz targets share: libFuzzer's entry points (each target defines both), a scratch
// folder for targets that must go through files, and the check that turns a broken promise of
// the code under test into a crash the fuzzer, and the replay, report with the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

// A folder of this process's own, in memory where /dev/shm is (targets write a file per
// input), removed when the process ends.
const std::filesystem::path& ScratchFolder();

// Ends the process with `what` on standard error when `holds` is false.
void Check(bool holds, std::string_view what);

// Writes `bytes` to `file`, replacing it.
void WriteBytes(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size);

}  // namespace fuzz
