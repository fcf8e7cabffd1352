// The load data of initializeApplet: a CommandLineArguments element anywhere
// in the document with appletID, appletVersion and appletDIR children.
#pragma once

class Applet;

// Reads the three values into the applet; a value that is missing leaves its
// field as it was. Null or unparsable load data is only logged (WARN).
void readLoadData(const char* loadData, Applet* applet);
