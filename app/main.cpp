/*
 * Hands the command line to a Controller, whose result becomes the exit code.
 */
#include "app/Controller.h"

int main(int argc, char** argv) {
    tesra::Controller controller;
    return controller.Run(argc, argv);
}
