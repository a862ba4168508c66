/*
 * Process entry point: hands the arguments to app_entry, which never returns.
 */
#include "shell/run.h"

int main(int argc, char** argv) { shell::app_entry(argc, argv); }
