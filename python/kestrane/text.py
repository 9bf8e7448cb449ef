"""Text for the printer: GB2312, as the library takes it."""


class KestraneTextError(ValueError):
    """The text cannot be printed: a character GB2312 lacks, or too long a line."""


# The library reads a line's length from 16 bits: a longer line would lose its tail.
MAX_LINE_BYTES = 0xFFFF


def encode_text(text):
    """The GB2312 bytes of text (str); bytes are taken as GB2312 already."""
    if isinstance(text, (bytes, bytearray)):
        data = bytes(text)
    elif isinstance(text, str):
        try:
            data = text.encode("gb2312")
        except UnicodeEncodeError as error:
            bad = text[error.start : error.end]
            codes = ", ".join("U+%04X" % ord(c) for c in bad)
            raise KestraneTextError(
                "GB2312 has no character %r (%s), at position %d of %r"
                % (bad, codes, error.start, text)
            ) from None
    else:
        raise TypeError("text must be str or bytes, not %s" % type(text).__name__)
    if len(data) > MAX_LINE_BYTES:
        raise KestraneTextError(
            "a line holds at most %d bytes of GB2312, this one %d" % (MAX_LINE_BYTES, len(data))
        )
    return data
