// What each fuzz target gives the standalone driver (driver.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Fragments the mutator splices into inputs: the target's tokens.
std::vector<std::string> FuzzDictionary();
