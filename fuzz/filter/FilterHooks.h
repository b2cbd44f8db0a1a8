// Included ahead of the filter's source in its fuzz target: the filter's
// headers first, under their own names, then the renames that let the
// target run the filter in process (its entry point, its exit, and the
// allocation and release of its blocks). The hooks are in FilterFuzz.cpp.
#ifndef CHROMA_FUZZ_FILTERHOOKS_H
#define CHROMA_FUZZ_FILTERHOOKS_H

#include <cups/cups.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <cstdlib>
#include <cstring>

extern "C" {
[[noreturn]] void ParamspliceExit(int status) noexcept;
void *ParamspliceCalloc(size_t count, size_t size) noexcept;
char *ParamspliceStrdup(const char *text) noexcept;
void ParamspliceFree(void *block) noexcept;
}

#define main ParamspliceMain
#define exit ParamspliceExit
#define calloc ParamspliceCalloc
#define strdup ParamspliceStrdup
#define free ParamspliceFree

#endif
