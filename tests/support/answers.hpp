#pragma once
// Every answer the commands give in a test run, written down so that the answers of two builds
// compare byte for byte: ZELK_ANSWERS_DUMP=<folder> has each test executable write
// <folder>/<executable>.txt, one line per command answered (the test, the command, its
// arguments and its answer), with what differs between two runs of one build masked.
#include <string>

namespace testing_support {

// The text with what differs between runs masked: fresh ids, account ids, generated numbers,
// times and the temporary folders.
std::string masked(std::string text);

// Starts writing the answers when ZELK_ANSWERS_DUMP names a folder.
void dump_answers_if_asked(const char* program);

}  // namespace testing_support
