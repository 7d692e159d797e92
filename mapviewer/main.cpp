// SPDX-License-Identifier: MIT
#include "platform/widgets/applicationstart.h"
#include "tform1.h"

int main(int argc, char *argv[])
{
    // start is built before Form1 and, as a local, destroyed after it.
    platform::ApplicationStart start(argc, argv);
    kartimo::TForm1 Form1;
    return start.run(Form1);
}
