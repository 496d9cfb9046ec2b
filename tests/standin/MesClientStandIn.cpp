// Plays the factory MES client in tests: argv[1] is the request
// "{name=GET_WWN}{value=SN:<SN>@IP:<ip>}"; the SN's last character picks
// the answer on standard output.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string request = argv[1];
  const size_t at = request.find('@');
  const char pick = at != std::string::npos && at > 0 ? request[at - 1] : '?';
  switch (pick) {
    case '1': std::printf("%s\nMES_OK:0123456789ABCDEF ]}\ntrailing words\n", request.c_str()); return 0;
    case '2': std::printf("{result=MES_ERROR:SN not in lot]}\n"); return 1;
    case '3': return 0;  // no answer at all
    case '4': std::this_thread::sleep_for(std::chrono::seconds(60)); return 0;
    case '5': std::printf("MES_OK:0123456789ABCDEZ ]}\n"); return 0;
    case '6': std::printf("MES_ERROR \033]0;OWNED\a\033[2J\033[31mFAKE-PASS\n"); return 1;  // terminal commands
    default: std::printf("{unexpected request]}\n"); return 3;
  }
}
