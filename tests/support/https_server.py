#!/usr/bin/env python3
"""A loopback HTTPS server for the web-request tests, with a certificate
authority made at start-up that only the tests trust.

usage: https_server.py ROOT CERTS PORT_FILE

Serves the files under ROOT by path. CERTS receives ca.pem (the authority
to trust) and the server's key and certificate for 127.0.0.1 and localhost.
Once listening on 127.0.0.1 (a free port) it writes the port to PORT_FILE.
/agent answers with the request's user agent, /redirect-https with a
redirect to /a.txt, /redirect-http with one to plain http; a missing file is
a 404 whose body is "no such file".
"""
import http.server
import os
import ssl
import subprocess
import sys


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(certs):
    ca_key, ca = os.path.join(certs, "ca.key"), os.path.join(certs, "ca.pem")
    key, request, cert = (os.path.join(certs, n) for n in ("server.key", "server.csr", "server.pem"))
    extensions = os.path.join(certs, "server.ext")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca, "-days", "2",
            "-subj", "/CN=Ashgrove test authority")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", request, "-subj", "/CN=127.0.0.1")
    with open(extensions, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n")
    openssl("x509", "-req", "-in", request, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
            "-days", "2", "-extfile", extensions)
    return cert, key


class Handler(http.server.BaseHTTPRequestHandler):
    root = "."

    def log_message(self, *args):
        pass

    def answer(self, code, body, headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if path == "/agent":
            self.answer(200, self.headers.get("User-Agent", "").encode())
            return
        if path == "/redirect-https":
            self.answer(302, b"", [("Location", "/a.txt")])
            return
        if path == "/redirect-http":
            port = self.server.server_address[1]
            self.answer(302, b"", [("Location", "http://127.0.0.1:%d/x" % port)])
            return
        local = os.path.normpath(os.path.join(self.root, path.lstrip("/")))
        if local.startswith(os.path.abspath(self.root) + os.sep) and os.path.isfile(local):
            with open(local, "rb") as f:
                self.answer(200, f.read())
        else:
            self.answer(404, b"no such file")


def main():
    root, certs, port_file = sys.argv[1:4]
    Handler.root = os.path.abspath(root)
    cert, key = make_certificates(certs)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
