#include "shell/run.h"

int main() { shell::app_entry(); }
