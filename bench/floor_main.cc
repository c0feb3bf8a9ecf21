// vantrel-floor: the floor loop as a whole process, for timing it side by
// side with vantrel's invocation of the same runs.

#include "floor_loop.h"
#include "floor_program.h"

int main(int argc, char** argv) {
  return vantrel::run_floor_program(argc, argv, "floor", vantrel::run_floor);
}
