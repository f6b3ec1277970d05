# cmake -DIN=FILE -DOUT=FILE [-DVERSION=V] -P crlf.cmake: a text with
# Windows' line endings, for Notepad and its like; @VERSION@ in it becomes
# the program's version.
cmake_minimum_required(VERSION 3.25)
file(READ ${IN} text)
if(DEFINED VERSION)
  string(REPLACE "@VERSION@" "${VERSION}" text "${text}")
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
