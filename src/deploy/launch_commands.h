// The commands that launch an installed application and announce a
// successful launch: nax_launchApplication and nax_launchSuccess.
// MethodHandlers of the command table: each takes the message of the call and
// returns a reply string made by duplicateReplyString (null only when out of
// memory). Log lines use the component "NAXNative".
//
// Thread: the host's calling thread only, one command at a time.
#pragma once

class MessageObject;

// Starts the program at application_path with the values of
// application_args > arg (none when absent) as its arguments, unchanged and
// without a shell, and brings it to the front (utilLaunchProcess; the call may
// wait up to ten seconds for the program to show up). The program runs on by
// itself and is reaped when it ends. Reply "<success/>";
// "<error>Invalid Arguements</error>" when application_path is missing or the
// list cannot be read; "<error>Error occured in nax</error>" when the argument
// document does not parse or the launch fails (an empty, missing or not
// executable path).
char* nax_launchApplication(MessageObject* msg);

// Posts the launch-status notification (postLaunchSuccessNotification);
// always "<success/>", also when no session bus takes it. xmlData is not read.
char* nax_launchSuccess(MessageObject* msg);
