#!/usr/bin/python3
"""Writes the spreadsheets the import tests read, shaped like the registers offices keep:
a merged title row above the headings, several sheets, dates typed as real dates, as text
and as serial numbers, long titles, duplicates, formulas, line breaks; and the bad inputs.
Usage: make_tables.py FOLDER"""
import datetime
import os
import re
import struct
import sys
import zipfile

import openpyxl
import xlwt

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def path(name):
    return os.path.join(out, name)


LONG_TITLE = "关于进一步加强和改进全县机关单位公文处理工作规范化制度化建设的实施意见的补充通知"
HEAD_2023 = ["序号", "收文日期", "来文单位", "文号", "标题", "份数", "密级", "办理情况", "备注"]


def register_workbook():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "2023年"
    ws.append(["某某县人民政府办公室2023年收文登记簿"])
    ws.merge_cells("A1:I1")
    ws.append(HEAD_2023)
    ws.append([1, datetime.datetime(2023, 1, 5), "市人民政府", "市政发〔2023〕1号",
               "关于做好2023年元旦春节期间有关工作的通知", 2, "普通", "已办结", "转各乡镇"])
    ws.append([2, "2023.2.6", "市财政局", "市财发〔2023〕8号", LONG_TITLE, 1, "", "", ""])
    ws.append([3, "2023年3月7日", "县委办公室", "县委办发〔2023〕3号",
               "关于印发\n2023年工作要点的通知", 1, "", "", ""])
    ws.append([4, 20230410, "市教育局", "市教发〔2023〕12号", "关于开展教育督导的通知"])
    ws.append([5, 45046, "市卫健委", "市卫发〔2023〕5号", "关于做好疾病预防的通知"])
    ws.append(HEAD_2023)  # the heading again, as a sheet printed in pages has it
    ws.append([6, "2023-05-06", "市人民政府", "市政发〔2023〕1号", "重复登记的文件"])
    ws.append([7])  # a pre-numbered row of the form, nothing filled in
    ws.append([8, "20230708", "县档案局", "FORMULA", "关于公式的通知"])
    ws.append([9, "2023年13月1日", "县档案局", "既有〔2020〕1号", "已在登记簿中的文件"])
    ws.column_dimensions["E"].width = 40

    ws = wb.create_sheet("2024年")
    ws.append(["2024年收文登记簿"])
    ws.merge_cells("A1:I1")
    ws.append(["收文编号", "收发日期", "发文单位", "发文字号", "文件标题", "主送单位", "归档号",
               "备注", "成文日期"])
    ws.append(["收2024-001", datetime.datetime(2024, 3, 5), "省人民政府", "省政发〔2024〕2号",
               "关于加强安全生产工作的意见", "各县人民政府", "WS2024-1", "", datetime.datetime(2024, 2, 28)])
    ws.append(["收2024-002", "2024.3.15", "省财政厅", "省财发〔2024〕6号", "关于下达资金的通知",
               "县财政局", "", "急件", "=DATE(2024,3,1)"])
    hidden = wb.create_sheet("代码表")
    hidden.append(["密级", "普通"])
    hidden.sheet_state = "hidden"
    wb.save(path("register.xlsx"))

    # The formula of 2023年 D11 saved with its result, as Excel and WPS save every formula; the
    # result differs from what evaluating it would give, so that an evaluation shows.
    rewrite(path("register.xlsx"), "xl/worksheets/sheet1.xml", lambda xml: re.sub(
        r'<c r="D11"[^>]*>.*?</c>',
        '<c r="D11" t="str"><f>"县政发〔2023〕"&amp;"10号"</f><v>县政发〔2023〕9号</v></c>', xml))


def rewrite(zip_path, part, change):
    with zipfile.ZipFile(zip_path) as zin:
        items = [(info, zin.read(info.filename)) for info in zin.infolist()]
    with zipfile.ZipFile(zip_path, "w", zipfile.ZIP_DEFLATED) as zout:
        for info, data in items:
            if info.filename == part:
                data = change(data.decode("utf-8")).encode("utf-8")
            zout.writestr(info.filename, data)


def wps_workbook():
    # As WPS writes it: part names relative to the workbook, cells without their references,
    # an own 年月日 date format, and the 1904 date system.
    wb = openpyxl.Workbook()
    wb.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
    ws = wb.active
    ws.title = "收文"
    ws.append(["收发文号", "日期", "发文机关", "文号", "文件名称", "主送", "档号", "备注"])
    ws.append(["001", datetime.datetime(2024, 3, 5), "市人民政府", "市政发〔2024〕3号", "关于春耕生产的通知",
               "各乡镇", "A-1", "无"])
    ws["B2"].number_format = 'yyyy"年"m"月"d"日";@'
    ws.append(["002", 43894, "市农业局", "市农发〔2024〕4号", "关于种子供应的通知", "", "", ""])
    wb.save(path("wps.xlsx"))
    rewrite(path("wps.xlsx"), "xl/worksheets/sheet1.xml",
            lambda xml: re.sub(r'(<c) r="[A-Z]+[0-9]+"', r"\1", xml))
    rewrite(path("wps.xlsx"), "xl/_rels/workbook.xml.rels",
            lambda xml: xml.replace('Target="/xl/', 'Target="'))


def xls_workbook():
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("发文")
    date_style = xlwt.easyxf(num_format_str="yyyy-mm-dd")
    ws.write_merge(0, 0, 0, 5, "2022年发文登记簿")
    for c, h in enumerate(["发文字号", "文件名称", "发文机关", "成文日期", "主送单位", "档号"]):
        ws.write(1, c, h)
    ws.write(2, 0, "县政发〔2022〕15号")
    ws.write(2, 1, "关于印发防汛预案的通知")
    ws.write(2, 2, "县人民政府")
    ws.write(2, 3, datetime.datetime(2022, 6, 1), date_style)
    ws.write(2, 4, "各乡镇人民政府")
    ws.write(2, 5, "2022-永久-15")
    ws.write(3, 0, "县政发〔2022〕16号")
    ws.write(3, 1, "关于秋季征兵的通知")
    ws.write(3, 2, "县人民政府")
    ws.write(3, 3, "2022年7月2日")
    wb.save(path("register.xls"))


CSV_ROWS = [
    ["收发文号", "日期", "发文单位", "文号", "文件标题", "主送", "备注"],
    ["101", "2024/4/1", "市民政局", "市民发〔2024〕1号", "关于做好低保工作的通知", "各县民政局", "普通"],
    ["102", "45392", "市人社局", "市人社发〔2024〕2号", "关于发放补贴, 即日执行的通知", "", ""],
    ["103", "2024年4月15日", "市住建局", "市建发〔2024〕3号", "关于\"安全月\"活动的通知", "", ""],
]


def csv_text(rows):
    def field(value):
        if any(ch in value for ch in ',"\n'):
            return '"' + value.replace('"', '""') + '"'
        return value
    return "".join(",".join(field(v) for v in row) + "\r\n" for row in rows)


def csv_files():
    text = csv_text(CSV_ROWS)
    with open(path("utf8bom.csv"), "wb") as f:
        f.write(b"\xef\xbb\xbf" + text.encode("utf-8"))
    with open(path("utf8.csv"), "wb") as f:
        f.write(text.encode("utf-8"))
    with open(path("gbk.csv"), "wb") as f:
        f.write(text.encode("gbk"))
    with open(path("utf16.csv"), "wb") as f:
        f.write(text.encode("utf-16"))  # with its byte-order mark, as Excel's "Unicode text"
    # A GBK file to which someone appended a line from a UTF-8 editor.
    lines = text.split("\r\n")
    with open(path("mixed.csv"), "wb") as f:
        f.write(("\r\n".join(lines[:3]) + "\r\n").encode("gbk"))
        f.write(("\r\n".join(lines[3:])).encode("utf-8"))


def zip_with(name, parts):
    with zipfile.ZipFile(path(name), "w", zipfile.ZIP_DEFLATED) as z:
        for part, data in parts.items():
            z.writestr(part, data)


def minimal_workbook_parts(sheet_xml):
    return {
        "[Content_Types].xml": '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>',
        "_rels/.rels": '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>',
        "xl/workbook.xml": '<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>',
        "xl/_rels/workbook.xml.rels": '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>',
        "xl/worksheets/sheet1.xml": sheet_xml,
    }


def streamed_sheet(name, rows_writer):
    # A workbook whose sheet is written in pieces, too big to hold as one string.
    parts = minimal_workbook_parts("")
    with zipfile.ZipFile(path(name), "w", zipfile.ZIP_DEFLATED) as z:
        for part, data in parts.items():
            if part != "xl/worksheets/sheet1.xml":
                z.writestr(part, data)
        with z.open("xl/worksheets/sheet1.xml", "w", force_zip64=True) as f:
            f.write(b'<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>')
            rows_writer(f)
            f.write(b"</sheetData></worksheet>")


def row(r, *texts):
    cells = "".join('<c t="inlineStr"><is><t>%s</t></is></c>' % t for t in texts)
    return ('<row r="%d">%s</row>' % (r, cells)).encode("utf-8")


def bad_inputs():
    with open(path("picture.xlsx"), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 8)
    with open(path("binary.csv"), "wb") as f:
        f.write(b"%PDF-1.4\n" + bytes(range(256)) * 8)
    zip_with("document.xlsx", {"word/document.xml": "<document/>", "readme.txt": "hello"})
    open(path("empty.csv"), "wb").close()
    zip_with("headings_only.xlsx", minimal_workbook_parts(
        '<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
        + row(1, "文号", "标题").decode() + "</sheetData></worksheet>"))
    encrypted_workbook()

    # 210 MB of blanks inside the sheet, which compress to a few hundred kilobytes.
    def blanks(f):
        f.write(row(1, "文号", "标题"))
        block = b" " * (1 << 20)
        for _ in range(210):
            f.write(block)
    streamed_sheet("bomb.xlsx", blanks)

    # Every row of a sheet filled, down to the last one a workbook can have.
    def million(f):
        f.write(row(1, "文号", "标题"))
        for r in range(2, 1048577):
            f.write(b'<row r="%d"><c t="inlineStr"><is><t>x</t></is></c></row>' % r)
    streamed_sheet("million.xlsx", million)

    # A sheet whose one document stands on its last row.
    def last_row(f):
        f.write(row(1, "文号", "标题"))
        f.write(row(1048576, "末行〔2024〕1号", "最后一行的文件"))
    streamed_sheet("lastrow.xlsx", last_row)


def encrypted_workbook():
    # What Excel and WPS save for a workbook with an opening password: a compound file with the
    # streams EncryptionInfo and EncryptedPackage (4 KB of noise each, no workbook inside).
    sector = 512
    info_sectors, package_sectors = 8, 8
    fat = [0xFFFFFFFD, 0xFFFFFFFE]
    for first, count in ((2, info_sectors), (2 + info_sectors, package_sectors)):
        fat += [first + i + 1 for i in range(count - 1)] + [0xFFFFFFFE]
    fat += [0xFFFFFFFF] * (sector // 4 - len(fat))

    def entry(name, kind, left, right, child, start, size):
        encoded = (name + "\0").encode("utf-16-le") if name else b""
        return (encoded.ljust(64, b"\0") + struct.pack("<HBB", len(encoded), kind, 1)
                + struct.pack("<III", left, right, child) + b"\0" * 36
                + struct.pack("<IQ", start, size))
    none = 0xFFFFFFFF
    directory = (entry("Root Entry", 5, none, none, 1, 0xFFFFFFFE, 0)
                 + entry("EncryptionInfo", 2, none, 2, none, 2, info_sectors * sector)
                 + entry("EncryptedPackage", 2, none, none, none, 2 + info_sectors, package_sectors * sector)
                 + entry("", 0, none, none, none, 0, 0))
    header = (b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + b"\0" * 16
              + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) + b"\0" * 6
              + struct.pack("<IIIIIIIII", 0, 1, 1, 0, 4096, 0xFFFFFFFE, 0, 0xFFFFFFFE, 0)
              + struct.pack("<I", 0) + struct.pack("<I", 0xFFFFFFFF) * 108)
    with open(path("protected.xlsx"), "wb") as f:
        f.write(header)
        f.write(struct.pack("<%dI" % len(fat), *fat))
        f.write(directory)
        f.write(os.urandom((info_sectors + package_sectors) * sector))


register_workbook()
wps_workbook()
xls_workbook()
csv_files()
bad_inputs()
