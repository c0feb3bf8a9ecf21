/*
 * Readies the standard streams before the driver can open any file.
 */
#include "driver/driver.h"
#include "driver/process.h"

int main(int argc, char** argv) {
  if (vantrel::prepare_process() != 0) return 1;
  return vantrel::run_vantrel(argc, argv);
}
