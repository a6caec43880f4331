// xt-modbus-server: the demo line on a Modbus TCP server, for running the demo against it.
//
//   xt-modbus-server [--port N]        serve on 127.0.0.1:N (1502 unless given) until stopped
//   xt-modbus-server --ini [--port N]  print the runtime.ini sections that point at it

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "DemoLine.h"
#include "ModbusTestServer.h"

int main(int argc, char** argv) {
  int port = 1502;
  bool ini = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--ini") == 0) {
      ini = true;
    } else {
      std::cerr << "usage: xt-modbus-server [--ini] [--port N]\n";
      return 2;
    }
  }
  if (port <= 0 || port > 65535) {
    std::cerr << "xt-modbus-server: the port lies between 1 and 65535\n";
    return 2;
  }
  if (ini) {
    std::cout << xt_test::DemoLineIni(port);
    return 0;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before the serving thread starts
  try {
    xt_test::ModbusTestServer server(1000, 3000, port);
    xt_test::LoadDemoLine(server);
    std::cerr << "xt-modbus-server: the demo line on 127.0.0.1:" << server.port()
              << " (Ctrl+C stops it)\n";
    int signal = 0;
    sigwait(&stop, &signal);
  } catch (const std::exception& e) {
    std::cerr << "xt-modbus-server: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
