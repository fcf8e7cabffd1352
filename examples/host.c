/* A minimal host: start an install session on a media folder, ask one
 * question, end the session. Build: cc host.c $(pkg-config --cflags --libs naxnative) */
#include <naxnative/host_interface.h>
#include <stdio.h>
#include <string.h>

static void onMessage(const char* xml) { printf("message: %s\n", xml); }

/* Sends one command and prints its reply; 1 when the reply is not an error. */
static int sendCommand(const char* name, const char* naxargs) {
  char command[4096];
  snprintf(command, sizeof command, "<command><message>%s</message><xmlData>%s</xmlData></command>",
           name, naxargs);
  char* reply = processMessage(command);
  printf("%s: %s\n", name, reply ? reply : "(no reply)");
  int ok = reply != NULL && strstr(reply, "<error") == NULL;
  freeMemory(reply);
  return ok;
}

int main(int argc, char** argv) {
  char naxargs[2048];
  if (argc != 2 || strpbrk(argv[1], "<&") || strlen(argv[1]) > 1900) {
    fprintf(stderr, "usage: host MEDIA_FOLDER (without < or &)\n");
    return 2;
  }
  snprintf(naxargs, sizeof naxargs, "<naxargs><mode>install</mode><media_path>%s</media_path></naxargs>",
           argv[1]);
  initializeApplet(onMessage, "<LoadData><CommandLineArguments><appletID>host</appletID>"
                   "<appletVersion>1.0</appletVersion><appletDIR>.</appletDIR></CommandLineArguments></LoadData>");
  int ok = sendCommand("startApplet", naxargs) && sendCommand("nax_getPayloads", "");
  ok = sendCommand("endApplet", "") && ok; /* ends whatever startApplet opened */
  finalizeApplet();
  return ok ? 0 : 1;
}
