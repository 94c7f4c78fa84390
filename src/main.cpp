#include "SysTray.h"

int main() { return launch_main_process(); }
