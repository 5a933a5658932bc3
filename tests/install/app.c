/* An application of the installed kit, in C: starts the client, asks for the
 * version, takes the MD5 of "abc" (RFC 1321's test suite) and asks the
 * configuration library for a sheet with a wrong password, which the device
 * (the installed simulator, at the command port given as the argument) refuses
 * with status 82 before any sheet opens. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "QELAssist.h"
#include "QELClient.h"
#include "QELConfig.h"
#include "QELPlayer.h"

int main(int argc, char** argv) {
  static const unsigned char kAbcDigest[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                               0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  MD5_CTX ctx;
  if (argc != 2) {
    fprintf(stderr, "usage: app COMMAND_PORT\n");
    return 2;
  }
  if (QEL_ASSIST_MD5Init(&ctx) != 0 || QEL_ASSIST_MD5Update(&ctx, (const unsigned char*)"abc", 3) != 0 ||
      QEL_ASSIST_MD5Final(&ctx) != 0 || memcmp(ctx.digest, kAbcDigest, 16) != 0) {
    fprintf(stderr, "MD5 of \"abc\" is wrong\n");
    return 1;
  }
  /* QELConfig starts the client when it loads: then the call finds it started. */
  if (!QEL_DVR_InitSDK() && QEL_DVR_GetLastError() != DVR_ERR_REINIT) {
    fprintf(stderr, "QEL_DVR_InitSDK failed: %u\n", (unsigned)QEL_DVR_GetLastError());
    return 1;
  }
  printf("client %08X, player support %08X\n", (unsigned)QEL_DVR_GetSDKVersion(), QEL_PLAYER_IsSupport());
  if (QEL_CONFIG_DoConfig("127.0.0.1", atoi(argv[1]), "admin", "wrong", 0, 0, FALSE, NULL, 0) != 0 ||
      QEL_DVR_GetLastError() != 82) {
    fprintf(stderr, "QEL_CONFIG_DoConfig with a wrong password: error %u, not the device's refusal 82\n",
            (unsigned)QEL_DVR_GetLastError());
    return 1;
  }
  return QEL_DVR_DeInitSDK() ? 0 : 1;
}
