// The text side of the HTTP client: fields, header lists, URL split, request lines, answer lines,
// Base64 and uuencode, URL decoding.

#include <gtest/gtest.h>

#include "net/http_text.h"
#include "net/nmurl.h"
#include "net/nmuu.h"
#include "platform/errors.h"

namespace ventari {
namespace {

TEST(NthField, CountsEmptyFieldsAndRunsOut) {
  EXPECT_EQ(NthField("a/b//c", '/', 1), "a");
  EXPECT_EQ(NthField("a/b//c", '/', 2), "b");
  EXPECT_EQ(NthField("a/b//c", '/', 3), "");
  EXPECT_EQ(NthField("a/b//c", '/', 4), "c");
  EXPECT_EQ(NthField("a/b//c", '/', 5), "");
  EXPECT_EQ(NthField("", '/', 1), "");
  EXPECT_EQ(NthField("/x", '/', 1), "");
  EXPECT_EQ(NthField("/x", '/', 2), "x");
  EXPECT_EQ(NthField("x/", '/', 2), "");
  EXPECT_EQ(NthField("http://h:81/p", '/', 3), "h:81");
}

TEST(TExStringList, HeaderLookupIgnoresCaseAndLinesWithoutColon) {
  TExStringList list;
  list.Add("GET / HTTP/1.0");
  list.Add("host: a");
  list.Add("Accept: x");
  list.Add("HOSTNAME: b");
  EXPECT_EQ(list.IndexOfHeader("Host"), 1);
  EXPECT_EQ(list.IndexOfHeader("ACCEPT"), 2);
  EXPECT_EQ(list.IndexOfHeader("Cookie"), -1);
  // The request line's first ":" is absent, so it never matches, even by its text.
  EXPECT_EQ(list.IndexOfHeader("GET / HTTP/1.0"), -1);

  list.SetHeader("HOST", "c");  // replaced in place, with the new name's spelling
  EXPECT_EQ(list[1], "HOST: c");
  list.SetHeader("Cookie", "k=v");  // appended
  EXPECT_EQ(list.Count(), 5);
  EXPECT_EQ(list[4], "Cookie: k=v");
  list.SetHeader("accept", "");  // empty value deletes the found line
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.IndexOfHeader("Accept"), -1);
  list.SetHeader("Referer", "");  // nothing found, nothing done
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Text(), "GET / HTTP/1.0\r\nHOST: c\r\nHOSTNAME: b\r\nCookie: k=v\r\n");
}

TEST(SplitRequestUrl, HostAndPathForms) {
  auto r = SplitRequestUrl("http://example.org", "", 0);
  EXPECT_EQ(r.host, "example.org");
  EXPECT_EQ(r.requestPath, "/");
  EXPECT_EQ(r.requestUrl, "http://example.org/");
  EXPECT_EQ(r.port, 80);

  r = SplitRequestUrl("http://example.org/", "", 0);
  EXPECT_EQ(r.requestPath, "/");
  EXPECT_EQ(r.requestUrl, "http://example.org/");

  r = SplitRequestUrl("http://example.org:8081/a/b?x=1", "old", 0);
  EXPECT_EQ(r.host, "example.org");
  EXPECT_EQ(r.port, 8081);
  EXPECT_EQ(r.requestPath, "/a/b?x=1");

  // No "//": the host is the first field, the path starts at the first "/".
  r = SplitRequestUrl("example.org/ligue/x", "old", 0);
  EXPECT_EQ(r.host, "example.org");
  EXPECT_EQ(r.requestPath, "/ligue/x");
  EXPECT_EQ(r.port, 80);

  // A bare host name.
  r = SplitRequestUrl("example.org", "old", 8000);
  EXPECT_EQ(r.host, "example.org");
  EXPECT_EQ(r.port, 8000);
  EXPECT_EQ(r.requestUrl, "example.org/");

  // A leading "/" keeps the previous host and port.
  r = SplitRequestUrl("/next/page", "previous", 8080);
  EXPECT_EQ(r.host, "previous");
  EXPECT_EQ(r.port, 8080);
  EXPECT_EQ(r.requestPath, "/next/page");
  EXPECT_EQ(r.requestUrl, "/next/page");
}

TEST(SplitRequestUrl, SchemesAndPorts) {
  EXPECT_EQ(SplitRequestUrl("ftp://h/f", "", 0).port, 21);
  EXPECT_EQ(SplitRequestUrl("GOPHER://h/f", "", 0).port, 70);
  EXPECT_EQ(SplitRequestUrl("https://h/f", "", 443).port, 80);
  // Any ":" replaces the port: here the "scheme" is the host name, and the written port wins.
  EXPECT_EQ(SplitRequestUrl("h:8080/f", "", 0).port, 8080);
  EXPECT_EQ(SplitRequestUrl("h:8080/f", "", 0).host, "h");
  EXPECT_EQ(SplitRequestUrl("http://h/f", "", 9999).port, 80);
  EXPECT_EQ(SplitRequestUrl("h/f", "", 9999).port, 9999);
  EXPECT_EQ(SplitRequestUrl("h/f", "", 0).port, 80);
  EXPECT_EQ(SplitRequestUrl("ftp://h:2121/", "", 0).port, 2121);
  // A ":" after the first "/" is part of the path, not a scheme.
  EXPECT_EQ(SplitRequestUrl("/page?t=12:00", "h", 8080).port, 8080);
  EXPECT_EQ(SplitRequestUrl("h/page?t=12:00", "", 8080).port, 8080);
  EXPECT_EQ(SplitRequestUrl("http://h/page?t=12:00", "", 8080).port, 80);
}

TEST(SplitRequestUrl, Failures) {
  try {
    SplitRequestUrl("", "h", 80);
    FAIL() << "no error";
  } catch (const ESockError&) {
    FAIL() << "an empty URL is no socket error";
  } catch (const EConvertError&) {
    FAIL() << "an empty URL is no conversion error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Empty URL");
  }
  try {
    SplitRequestUrl("http://h:8o/x", "", 0);
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'8o' is not a valid integer value");
  }
  EXPECT_THROW(SplitRequestUrl("http://h:/x", "", 0), EConvertError);
  // The socket keeps 16 bits of a port: a larger one must not quietly become another port.
  try {
    SplitRequestUrl("http://h:70000/x", "", 0);
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'70000' is not a valid port number");
  }
  EXPECT_THROW(SplitRequestUrl("h:-1/x", "", 0), EConvertError);
  EXPECT_EQ(SplitRequestUrl("http://h:65535/x", "", 0).port, 65535);
  // Only decimal digits make a port: no hexadecimal, sign or blank as the integer syntax allows.
  for (const char* port : {"$50", "0x50", "x50", "+80", " 80", "80 "}) {
    try {
      SplitRequestUrl(std::string("http://h:") + port + "/x", "", 0);
      ADD_FAILURE() << port << " taken for a port";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.what(), "'" + std::string(port) + "' is not a valid integer value");
    }
  }
  EXPECT_EQ(SplitRequestUrl("http://h:0080/x", "", 0).port, 80);
}

TEST(FirstControlCharacter, BytesBelowBlankAndDelete) {
  EXPECT_FALSE(FirstControlCharacter("/ligue/travail/ventari.php/nextdl?jeu=a b~"));
  EXPECT_FALSE(FirstControlCharacter("caf\xc3\xa9"));  // 8-bit letters are no control
  EXPECT_EQ(FirstControlCharacter("a\tb\r"), '\t');
  EXPECT_EQ(FirstControlCharacter(std::string("a\0b", 3)), '\0');
  EXPECT_EQ(FirstControlCharacter("a\x7f"), 0x7F);
  EXPECT_EQ(FirstControlCharacter("a\x1f"), 0x1F);
}

TEST(SplitRequestUrl, PathCutAt256) {
  const std::string longPath = "/" + std::string(300, 'p');
  const auto r = SplitRequestUrl("http://h" + longPath, "", 0);
  EXPECT_EQ(r.requestPath, longPath.substr(0, 256));
  EXPECT_EQ(r.requestUrl, "http://h" + longPath);  // the URL itself is kept whole
  // Without "//" the path is cut the same way.
  EXPECT_EQ(SplitRequestUrl("h" + longPath, "", 0).requestPath.size(), 256u);
}

RequestParts GetParts(std::string host, std::string path) {
  RequestParts parts;
  parts.cmd = CmdGET;
  parts.host = std::move(host);
  parts.requestPath = std::move(path);
  parts.requestUrl = "http://" + parts.host + parts.requestPath;
  return parts;
}

constexpr char kAccept1[] = "Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff";
constexpr char kAccept2[] =
    "Accept: image/x-rgb, image/x-xbm, image/gif, */*, application/postscript";
constexpr char kContentType[] = "Content-type: application/x-www-form-urlencoded";

TEST(BuildRequestLines, OptionalLinesAndKinds) {
  auto parts = GetParts("h", "/p");
  parts.proxy = "proxy";
  // Empty host: no Host line at all, with or without proxy.
  parts.host.clear();
  EXPECT_EQ(BuildRequestLines(parts).IndexOfHeader("Host"), -1);
  parts.proxy.clear();
  EXPECT_EQ(BuildRequestLines(parts).IndexOfHeader("Host"), -1);

  parts = GetParts("h", "/p");
  parts.info.LocalProgram = "Ventari";
  parts.info.LocalMailAddress = "host@example.org";
  parts.info.Cookie = "id=7";
  parts.info.Referer = "http://r/";
  parts.info.UserId = "Aladdin";
  parts.info.Password = "open sesame";
  auto lines = BuildRequestLines(parts);
  const std::vector<std::string> expected = {"GET /p HTTP/1.0",
                                             "Host: h",
                                             kAccept1,
                                             kAccept2,
                                             "User-Agent: Ventari",
                                             "From: host@example.org",
                                             "Cookie: id=7",
                                             "Referer: http://r/",
                                             "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==",
                                             kContentType,
                                             ""};
  EXPECT_EQ(lines.Lines(), expected);

  // A password alone sends no Authorization line.
  parts.info.UserId.clear();
  EXPECT_EQ(BuildRequestLines(parts).IndexOfHeader("Authorization"), -1);

  parts = GetParts("h", "/p");
  parts.cmd = CmdPOST;
  parts.dataLength = 11;
  lines = BuildRequestLines(parts);
  EXPECT_EQ(lines[0], "POST /p HTTP/1.0");
  EXPECT_EQ(lines[lines.Count() - 2], "Content-Length: 11");

  parts.cmd = CmdMOVE;
  parts.targetUri = "/q";
  lines = BuildRequestLines(parts);
  EXPECT_EQ(lines[0], "MOVE /p HTTP/1.0");
  EXPECT_EQ(lines[lines.Count() - 2], "URI-header: /q");
  EXPECT_EQ(lines.IndexOfHeader("Content-Length"), -1);

  parts.cmd = CmdUNLINK;
  lines = BuildRequestLines(parts);
  EXPECT_EQ(lines[0], "UNLINK /p HTTP/1.0");
  // Link and Unlink announce their data text, as the other kinds that send one.
  EXPECT_EQ(lines[lines.Count() - 3], "Link: /q");
  EXPECT_EQ(lines[lines.Count() - 2], "Content-Length: 11");

  parts.cmd = CmdRAW;
  EXPECT_EQ(BuildRequestLines(parts).Count(), 0);

  for (int k = CmdGET; k <= CmdTRACE; ++k) {
    parts.cmd = static_cast<CmdType>(k);
    const std::string first = BuildRequestLines(parts)[0];
    EXPECT_EQ(first, std::string(MethodWord(parts.cmd)) + "/p HTTP/1.0");
    EXPECT_EQ(first.find(' '), std::string(MethodWord(parts.cmd)).size() - 1);
  }
}

TEST(BasicAuthorization, LongCredentialsStayOnOneLine) {
  const std::string user(40, 'u');
  const std::string password(30, 'p');
  const std::string value = BasicAuthorization(user, password);
  EXPECT_EQ(value.find('\r'), std::string::npos);
  EXPECT_EQ(value.find('\n'), std::string::npos);
  // 71 bytes: 23 full groups and a final pair, one "=".
  EXPECT_EQ(value.size(), 6u + 96u);
  EXPECT_EQ(value.substr(value.size() - 1), "=");
  EXPECT_EQ(value.substr(0, 6 + 8), "Basic dXV1dXV1");
}

TEST(UUProcessor, MimeLinesAndFill) {
  EXPECT_EQ(EncodeMimeLines(""), "");
  EXPECT_EQ(EncodeMimeLines("f"), "Zg==\r\n");
  EXPECT_EQ(EncodeMimeLines("fo"), "Zm8=\r\n");
  EXPECT_EQ(EncodeMimeLines("foo"), "Zm9v\r\n");
  EXPECT_EQ(EncodeMimeLines(std::string("\xff\xfe\x00", 3)), "//4A\r\n");
  const std::string text(46, 'a');
  const std::string lines = EncodeMimeLines(text);
  ASSERT_EQ(lines.size(), 60u + 2u + 4u + 2u);
  std::string fullRun;
  for (int i = 0; i < 15; ++i) fullRun += "YWFh";
  EXPECT_EQ(lines.substr(0, 60), fullRun);
  EXPECT_EQ(lines.substr(60, 2), "\r\n");
  EXPECT_EQ(lines.substr(62), "YQ==\r\n");

  TNMUUProcessor p;
  int begun = 0, ended = 0;
  p.OnBeginEncode = [&](TNMUUProcessor&) {
    EXPECT_EQ(ended, 0);
    ++begun;
  };
  p.OnEndEncode = [&](TNMUUProcessor&) { ++ended; };
  EXPECT_EQ(p.Encode("Man"), "TWFu\r\n");
  EXPECT_EQ(begun, 1);
  EXPECT_EQ(ended, 1);
}

TEST(UUProcessor, UUCodeLines) {
  TNMUUProcessor p;
  p.Method = uuCode;
  EXPECT_EQ(p.Encode("Cat"), "#0V%T\r\n`\r\n");
  EXPECT_EQ(p.Encode(""), "`\r\n");
  const std::string out = p.Encode(std::string(45, '\0') + "x");
  // A full line: "M" (45) and 60 characters; then "!" (1) and one group; then the closing line.
  EXPECT_EQ(out, "M" + std::string(60, '`') + "\r\n!>```\r\n`\r\n");
}

TEST(UrlDecode, EscapesPlusAndErrors) {
  EXPECT_EQ(UrlDecode("a+b%20c%2Fd%2fe"), "a b c/d/e");
  EXPECT_EQ(UrlDecode("%41%"), std::nullopt);
  EXPECT_EQ(UrlDecode("%4"), std::nullopt);
  EXPECT_EQ(UrlDecode("%zz"), std::nullopt);
  EXPECT_EQ(UrlDecode("100%25"), "100%");
  EXPECT_EQ(UrlDecode("%00x"), std::string("\0x", 2));

  TNMURL url;
  url.InputString = "x=%4g+y";
  std::string what, message;
  url.OnError = [&](TNMURL&, const std::string& w, const std::string& m) {
    what = w;
    message = m;
  };
  EXPECT_EQ(url.Decode(), "x=%4g+y");
  EXPECT_EQ(what, "Error during decode");
  EXPECT_FALSE(message.empty());
  url.InputString = "x=%41+y";
  what.clear();
  EXPECT_EQ(url.Decode(), "x=A y");
  EXPECT_EQ(what, "");
}

TEST(ResponseHead, StatusCodes) {
  EXPECT_EQ(ParseStatusCode("HTTP/1.0 200 OK\r\n"), 200);
  EXPECT_EQ(ParseStatusCode("HTTP/1.1 404 Not Found\n"), 404);
  EXPECT_EQ(ParseStatusCode("HTTP/1.0 302\r\n"), 302);
  EXPECT_EQ(ParseStatusCode("HTTP/1.0  200 OK\r\n"), 0);  // the second field is empty
  EXPECT_EQ(ParseStatusCode("HTTP/1.0 2x0 OK\r\n"), 0);
  EXPECT_EQ(ParseStatusCode("HTTP/1.0 99999 OK\r\n"), 0);
  EXPECT_EQ(ParseStatusCode("HTTP/1.0 32767 OK\r\n"), 32767);
  EXPECT_EQ(ParseStatusCode("HTTP/1.0 000000200 OK\r\n"), 200);
  EXPECT_EQ(ParseStatusCode("HTTP/1.0 0032768 OK\r\n"), 0);
  EXPECT_EQ(ParseStatusCode("garbage"), 0);
  EXPECT_EQ(ParseStatusCode(""), 0);
}

TEST(ResponseHead, HeaderLines) {
  auto info = ParseHeaderLine("set-COOKIE: a=1; path=/\r\n");
  EXPECT_EQ(info.kind, HeaderLineInfo::SetCookie);
  EXPECT_EQ(info.value, "a=1; path=/");
  info = ParseHeaderLine("Location: /x\n");
  EXPECT_EQ(info.kind, HeaderLineInfo::Location);
  EXPECT_EQ(info.value, "/x");
  EXPECT_EQ(ParseHeaderLine("Location:/x\r\n").kind, HeaderLineInfo::Other);
  EXPECT_EQ(ParseHeaderLine("Location:\t/x\r\n").kind, HeaderLineInfo::Other);
  EXPECT_EQ(ParseHeaderLine("X-Location: /x\r\n").kind, HeaderLineInfo::Other);
  EXPECT_EQ(ParseHeaderLine("Location: \r\n").value, "");
  // A stray CR ends the value: it must not reach the next request's lines.
  EXPECT_EQ(ParseHeaderLine("Location: /next\r\r\n").value, "/next");
  EXPECT_EQ(ParseHeaderLine("Set-Cookie: a=1\rX-Injected: 1\r\n").value, "a=1");
  EXPECT_EQ(ParseHeaderLine("Location: " + std::string(300, 'l') + "\r\n").value,
            std::string(256, 'l'));
  info = ParseHeaderLine("content-length: 1234\r\n");
  EXPECT_EQ(info.kind, HeaderLineInfo::ContentLength);
  EXPECT_EQ(info.length, 1234);
  EXPECT_EQ(ParseHeaderLine("Content-Length: about 12 bytes\r\n").length, 12);
  EXPECT_EQ(ParseHeaderLine("Content-Length: none\r\n").length, 0);
  EXPECT_EQ(ParseHeaderLine("Content-Length: 99999999999999\r\n").length, 2147483647);
  EXPECT_TRUE(IsHeaderEnd("\r\n"));
  EXPECT_TRUE(IsHeaderEnd("\n"));
  EXPECT_FALSE(IsHeaderEnd(" \r\n"));
  EXPECT_FALSE(IsHeaderEnd("\r"));
}

TEST(ResponseHead, ParserKeepsLastCookieAndStopsAtBlank) {
  ResponseHeadParser p;
  EXPECT_TRUE(p.Feed("HTTP/1.0 302 Found\r\n"));
  EXPECT_TRUE(p.Feed("Set-Cookie: first=1\r\n"));
  EXPECT_TRUE(p.Feed("SET-COOKIE: second=2\r\n"));
  EXPECT_TRUE(p.Feed("LOCATION: /next\r\n"));
  EXPECT_TRUE(p.Feed("Content-Length: 5\r\n"));
  EXPECT_FALSE(p.Feed("\r\n"));
  EXPECT_TRUE(p.Complete());
  EXPECT_FALSE(p.Feed("Set-Cookie: late=3\r\n"));
  EXPECT_EQ(p.ReplyNumber(), 302);
  EXPECT_EQ(p.Cookie(), "second=2");
  EXPECT_EQ(p.Location(), "/next");
  EXPECT_EQ(p.ContentLength(), 5);

  // A blank status line is still the status line, not the end of the header.
  ResponseHeadParser q;
  EXPECT_TRUE(q.Feed("\r\n"));
  EXPECT_FALSE(q.Complete());
  EXPECT_EQ(q.ReplyNumber(), 0);
  EXPECT_EQ(q.Location(), std::nullopt);
}

}  // namespace
}  // namespace ventari
