// SPDX-License-Identifier: MIT
// A library with Connector/C's file name and none of its functions.
extern "C" int notConnector()
{
    return 0;
}
