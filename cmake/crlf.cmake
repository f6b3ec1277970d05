# cmake -DIN=FILE -DOUT=FILE -P crlf.cmake: a text with Windows' line
# endings, for Notepad and its like.
file(READ ${IN} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
