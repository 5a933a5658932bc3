/* An application of the installed kit, in C: starts the client, asks for the
 * version and takes the MD5 of "abc" (RFC 1321's test suite). */
#include <stdio.h>
#include <string.h>

#include "QELAssist.h"
#include "QELClient.h"
#include "QELPlayer.h"

int main(void) {
  static const unsigned char kAbcDigest[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                               0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  MD5_CTX ctx;
  if (QEL_ASSIST_MD5Init(&ctx) != 0 || QEL_ASSIST_MD5Update(&ctx, (const unsigned char*)"abc", 3) != 0 ||
      QEL_ASSIST_MD5Final(&ctx) != 0 || memcmp(ctx.digest, kAbcDigest, 16) != 0) {
    fprintf(stderr, "MD5 of \"abc\" is wrong\n");
    return 1;
  }
  if (!QEL_DVR_InitSDK()) {
    fprintf(stderr, "QEL_DVR_InitSDK failed: %u\n", (unsigned)QEL_DVR_GetLastError());
    return 1;
  }
  printf("client %08X, player support %08X\n", (unsigned)QEL_DVR_GetSDKVersion(), QEL_PLAYER_IsSupport());
  return QEL_DVR_DeInitSDK() ? 0 : 1;
}
