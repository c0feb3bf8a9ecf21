#include "driver/driver.h"

int main(int argc, char** argv) { return vantrel::run_vantrel(argc, argv); }
