#!/usr/bin/env python3
# Loopback HTTP(S) server of the request tests: writes "path|Authorization"
# per request to the log file; with --silent it accepts and never answers,
# with --slow it answers after 20 s and writes "answered PATH" as it does.
# Usage: http_server.py PORTFILE LOGFILE [--tls CERT KEY] [--silent] [--slow]
import http.server, socket, ssl, sys, time

port_file, log_file = sys.argv[1], sys.argv[2]
args = sys.argv[3:]

class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(log_file, "a") as f:
            f.write(self.path + "|" + (self.headers.get("Authorization") or "") + "\n")
        if "--slow" in args:
            time.sleep(20)
            with open(log_file, "a") as f:
                f.write("answered " + self.path + "\n")
        self.send_response(200)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"ok")
    def log_message(self, *a):
        pass

if "--silent" in args:
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(16)
    open(port_file, "w").write(str(s.getsockname()[1]))
    held = []
    while True:
        c, _ = s.accept()
        held.append(c)
else:
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    if "--tls" in args:
        i = args.index("--tls")
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args[i + 1], args[i + 2])
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    open(port_file, "w").write(str(server.server_address[1]))
    server.serve_forever()
