// The program's own entry, compiled under another name so that a test can
// run it in-process.
#define main q7reader_entry
#include "app/main.cpp"
