#!/usr/bin/env python3
"""Independent model of one web run of the semiannual withholding calculation.

Given a database with the kvpl3 schema and the run's options, it computes what
a web run of KVPL3 leaves behind: the log lines (as the log table keeps them),
the export file's lines, and the employees' percentages, procedure codes and
employee variables after the run.  It is written from the payroll rules and
the host conventions alone, so that comparing it with the real command finds
faults on either side.

Only the standard library is used.
"""

import argparse
import datetime
import math
import re
import sqlite3
import sys
from decimal import Decimal, ROUND_HALF_UP, InvalidOperation

# ---------------------------------------------------------------------------
# Value conventions
# ---------------------------------------------------------------------------

DAY_ZERO = datetime.date(1800, 12, 28).toordinal()
ISO_DATE = re.compile(r'^(\d{4})-(\d{2})-(\d{2})$')
NUMBER_TEXT = re.compile(r'^ *([+-]?)(\d+(\.\d*)?|\.\d+) *$')


def day_from_iso(text):
    """Day number of an ISO date; 0 for a missing or impossible date."""
    if text is None:
        return 0
    m = ISO_DATE.match(str(text).strip())
    if not m:
        return 0
    try:
        d = datetime.date(int(m.group(1)), int(m.group(2)), int(m.group(3)))
    except ValueError:
        return 0
    return d.toordinal() - DAY_ZERO


def calendar(day):
    """(year, month, day) of a day number (day 0 is 28 December 1800)."""
    d = datetime.date.fromordinal(DAY_ZERO + int(day))
    return d.year, d.month, d.day


def days360(a, b, cap_end=False):
    ya, ma, da = calendar(a)
    yb, mb, db = calendar(b)
    if cap_end and db > 30:
        db = 30
    return (yb - ya) * 360 + (mb - ma) * 30 + (db - da) + 1


def d6(day):
    day = int(day)
    if day < 1:
        return ' ' * 10
    y, m, d = calendar(day)
    return '%02d.%02d.%04d' % (d, m, y)


def dec15(x):
    """The double's decimal form rounded to 15 significant digits."""
    if x == 0:
        return Decimal(0)
    return Decimal('%.14e' % x)


def plain(x):
    """Plain decimal text of an amount: 15 significant digits, no exponent."""
    x = float(x)
    if x == 0 or math.isnan(x):
        return '0'
    d = dec15(x)
    s = format(d, 'f')
    if '.' in s:
        s = s.rstrip('0').rstrip('.')
    if s in ('-0', ''):
        return '0'
    return s


def divide(a, b):
    """Division where a divisor of exactly zero gives zero."""
    if b == 0:
        return 0.0
    return a / b



def has_own_order(stmt):
    """True when the statement ends in an ORDER BY of its own: one outside
    every parenthesis, string, quoted name and comment."""
    depth, i, previous = 0, 0, ''
    n = len(stmt)
    while i < n:
        c = stmt[i]
        if c in '\'"`[':
            close = ']' if c == '[' else c
            j = stmt.find(close, i + 1)
            i = n if j < 0 else j + 1
            previous = ''
        elif stmt.startswith('--', i):
            j = stmt.find('\n', i)
            i = n if j < 0 else j
        elif stmt.startswith('/*', i):
            j = stmt.find('*/', i + 2)
            i = n if j < 0 else j + 2
        elif c == '(' or c == ')':
            depth += 1 if c == '(' else -1
            i += 1
            previous = ''
        elif c.isalnum() or c in '_$' or ord(c) > 127:
            j = i
            while j < n and (stmt[j].isalnum() or stmt[j] in '_$' or ord(stmt[j]) > 127):
                j += 1
            word = stmt[i:j].upper()
            if depth == 0:
                if previous == 'ORDER' and word == 'BY':
                    return True
                previous = word
            i = j
        else:
            if not c.isspace():
                previous = ''
            i += 1
    return False

class Picture:
    def __init__(self, width, decimals, blank_zero=False):
        self.width = width
        self.decimals = decimals
        self.blank_zero = blank_zero

    def write(self, value):
        if isinstance(value, Decimal):
            d = value
        else:
            d = dec15(float(value))
        q = d.quantize(Decimal(1).scaleb(-self.decimals), rounding=ROUND_HALF_UP)
        if q == 0:
            if self.blank_zero:
                return ' ' * self.width
            q = abs(q)
        text = format(abs(q), ',.%df' % self.decimals)
        if q < 0:
            text = '-' + text
        return text.rjust(self.width)


def read_pic(text):
    """Value of a picture-formatted text (blank reads as 0)."""
    s = text.strip().replace(',', '')
    if s == '':
        return Decimal(0)
    return Decimal(s)


def readf(text):
    return float(read_pic(text))


N7_2 = Picture(7, 2)
N5_2 = Picture(5, 2)
N9_2B = Picture(9, 2, True)
N10 = Picture(10, 0)
N10_2 = Picture(10, 2)
N12 = Picture(12, 0)
N13 = Picture(13, 0)
N13_2 = Picture(13, 2)
N15 = Picture(15, 0)
N15_2 = Picture(15, 2)
N_14_2B = Picture(14, 2, True)


def fit(text, width):
    """A fixed-width text: cut to the width and blank-padded."""
    text = '' if text is None else str(text)
    return text[:width].ljust(width)


def number_value(text):
    """Decimal value of a number text; anything that is not a number is 0."""
    if text is None:
        return Decimal(0)
    m = NUMBER_TEXT.match(text)
    if not m:
        return Decimal(0)
    body = m.group(2)
    if body.endswith('.'):
        body = body[:-1]
    try:
        d = Decimal(body)
    except InvalidOperation:
        return Decimal(0)
    return -d if m.group(1) == '-' else d


def wrap(value, bits):
    value &= (1 << bits) - 1
    if value >= 1 << (bits - 1):
        value -= 1 << bits
    return value


def whole(text, bits=32):
    return wrap(int(number_value(text)), bits)


def amount(text):
    return float(number_value(text))


def clip(text):
    return text.rstrip(' ')


# ---------------------------------------------------------------------------
# The host: store look-ups
# ---------------------------------------------------------------------------

class Store:
    def __init__(self, con):
        self.con = con

    def setting(self, key, concept):
        row = self.con.execute(
            "SELECT VALOR FROM POLITICA WHERE rtrim(CONCEPTO) = ? AND CLAVE = ?",
            (clip(concept), key)).fetchone()
        if row is None or row[0] is None:
            return ''
        value = str(row[0])
        if ISO_DATE.match(value):
            return str(day_from_iso(value))
        return value

    def group_members(self, group):
        g = clip(group)
        if g == '':
            return []
        rows = self.con.execute(
            "SELECT DISTINCT rtrim(CONCEPTO) FROM AGRUPACION WHERE rtrim(GRUPO) = ?", (g,))
        return [r[0] for r in rows]

    def salpro(self, employee, group, first, last):
        members = set(self.group_members(group))
        if not members:
            return 0.0
        values = []
        for concept, fecha, valor in self.con.execute(
                "SELECT rtrim(CONCEPTO), FECHA, VALOR FROM PAGOS WHERE rtrim(EMPLEADO) = ?",
                (clip(employee),)):
            if concept not in members or valor is None:
                continue
            day = day_from_iso(fecha)
            if day == 0 or day < first or day > last:
                continue
            values.append(float(valor))
        return math.fsum(values)

    def revape(self, employee, group, first, last, kind):
        members = set(self.group_members(group))
        if not members:
            return 0.0
        values = []
        for concept, tipo, fecha, dias in self.con.execute(
                "SELECT rtrim(CONCEPTO), TIPO, FECHA, DIAS FROM AUSENCIAS WHERE rtrim(EMPLEADO) = ?",
                (clip(employee),)):
            if concept not in members or dias is None:
                continue
            if clip(tipo or '') != clip(kind):
                continue
            day = day_from_iso(fecha)
            if day == 0 or day < first or day > last:
                continue
            values.append(float(dias))
        return math.fsum(values)

    def worker_variable(self, employee, number):
        row = self.con.execute(
            "SELECT VALOR FROM VARTRAB WHERE rtrim(EMPLEADO) = ? AND NUMERO = ?",
            (clip(employee), number)).fetchone()
        if row is None or row[0] is None:
            return 0.0
        return float(row[0])

    def tax_param(self, name, year_text):
        v = number_value(year_text)
        if v != v.to_integral_value() or year_text.strip() == '':
            return 0.0
        row = self.con.execute(
            "SELECT VALOR FROM PARAM_TRIB WHERE rtrim(NOMBRE) = ? AND ANO = ?",
            (name, int(v))).fetchone()
        if row is None or row[0] is None:
            return 0.0
        return float(row[0])

    def tax_row(self, clase, base):
        for desde, hasta, tasa, resta, suma in self.con.execute(
                "SELECT DESDE, HASTA, TASA, RESTA_UVT, SUMA_UVT FROM TABLA_IMP "
                "WHERE rtrim(CLASE) = ? ORDER BY DESDE", (clip(clase),)):
            if desde is not None and not (float(desde) < base):
                continue
            if hasta is not None and not (base <= float(hasta)):
                continue
            return (float(tasa or 0), float(resta or 0), float(suma or 0))
        return None

    def payroll_type_exists(self, code):
        row = self.con.execute(
            "SELECT 1 FROM TNM WHERE rtrim(TNMLLAVE) = ?", (clip(code),)).fetchone()
        return row is not None


# ---------------------------------------------------------------------------
# The run
# ---------------------------------------------------------------------------

class W:
    """The working record: every field starts at zero and is never cleared."""
    def __init__(self):
        for name in ('ErrFechas', 'NumProcesados', 'F_I', 'DiasPeriodo', 'ERR', 'Denom_1',
                     'Denom_2', 'Denom_4', 'DENOMG', 'FECHA_FINAL', 'DIAS', 'Denom_3', 'Meses',
                     'Denombase11', 'Denom11', 'Denom12', 'F_CORTE1', 'Denombase21', 'Denom21',
                     'Denom22', 'DIA_FIN', 'DiaAus', 'wDiaAus', 'W_VLRAG2', 'W_OTROING',
                     'W_VLRAGint', 'W_VLR11', 'W_VLR12', 'W_VLRAGDEV', 'wSalInt', 'wPrcPrest',
                     'BASEVLR', 'MxmObl', 'wDedObl', 'MxmObl11', 'MxmObl12', 'wDedObl11',
                     'wDedObl12', 'wDedTIK', 'DivisorTiket', 'wBaseTIK', 'TopBase', 'TopTik',
                     'wDed', 'wDed11', 'wDed12', 'wPrcExn', 'wPrcExn11', 'wPrcExn12',
                     'SalExcento', 'DenomExc1', 'DenomExc2', 'MesesExc1', 'wDedsld', 'DedViv',
                     'DedSld', 'Dependiente', 'wVivieda', 'F_I_SALUD', 'moverden3',
                     'F_I_ANTERIOR', 'VALOR_SALUD', 'wBaseconvertir', 'BaseTabla', 'Impuesto',
                     'w_TImp'):
            setattr(self, name, 0.0)


class Employee:
    def __init__(self, row):
        (self.code_raw, ape, nom, fant, tipo, cod, rel, proc, porc, fact) = row
        self.EMPLEADO = fit(self.code_raw, 20)
        self.APELLIDOS = ape or ''
        self.NOMBRES = nom or ''
        self.F_ANTIGUEDAD = day_from_iso(fant)
        self.TIPO_NOM = (tipo or '').rstrip(' ')[:4]
        self.COD_NOM = fit(cod, 20)
        self.Rel_Laboral = fit(rel, 2)
        self.Procedimto = fit((proc or '')[:1], 1)
        self.PORC_RFTE = float(porc or 0)
        self.Fact_Prest = float(fact or 0)


class Run:
    def __init__(self, con, concept, desde, hasta, ano, filtro, usuario, instalacion,
                 version=''):
        self.con = con
        self.exit_status = 0  # what the command is expected to exit with
        self.store = Store(con)
        self.CPT = fit(concept, 4)
        self.GLO_F_I = self.option_date(desde)
        self.GLO_F_F = self.option_date(hasta)
        if ano is None or ano == '':
            ano = str(calendar(self.GLO_F_F)[0]) if self.GLO_F_F >= 1 else ''
        self.ANO = fit(ano, 4)
        self.FILTRADO = filtro or ''
        self.USUARIO = usuario
        self.CNFOPCION = version or ''
        folder = instalacion
        if not folder.endswith('/'):
            folder += '/'
        self.TMPFILE = folder + 'KVPL3' + clip(usuario) + '.txt'
        self.log = []
        self.export = []
        self.emp_updates = {}
        self.W = W()
        self.trace = 0
        self.tnm_key = ''
        self.TIM = (0.0, 0.0, 0.0)
        # run-state texts start blank, numbers at zero
        self.RPT_RFTE_ANT = ' ' * 7
        self.RPT_RFTE_ACT = ' ' * 7
        self.RPT_SALARIO = ' ' * 13
        self.RPT_SLR_EXN = ' ' * 13
        self.RPT_OTROS_ING = ' ' * 12
        self.RPT_DED_OBL = ' ' * 12
        self.RPT_VAR_VIV = ' ' * 12
        self.RPT_VAR_SAL = ' ' * 12
        self.RPT_VAR_DEP = ' ' * 12
        self.RPT_BASESAL = ' ' * 14
        self.RPT_BASE = ' ' * 14
        self.RPT_BASE_GRAV = ' ' * 15
        self.RPT_BASE_GRAVM = ' ' * 15
        self.RPT_BASE_GRAVA = ' ' * 15
        self.LOC_DENOM_1 = ' ' * 7
        self.LOC_BASE_EXN = ' ' * 15
        self.RetTopTik = 0.0
        self.RetNSalTopeBas = 0.0
        self.RetNSalTopeTik = 0.0
        self.RetDivTik = 0.0
        self.RetTipDivTik = ' ' * 5
        self.RetSalTopeBas = ' ' * 20
        self.RetSalTopeTik = ' ' * 20
        self.RetExcAnt = 0.0
        self.RetVlrUVT1 = 0.0
        self.Impuesto_dummy = 0.0
        self.TasaMarginal = self.DescuentoUVT = self.AdicionUVT = self.Tarifa = 0.0
        self.TopSalud = self.TopDepend = self.PorcDep = self.RetTopViv = 0.0
        self.RetTopeExn = self.PrfTopeExn1 = self.PrfTopeExn2 = 0.0
        self.DIASDEN1 = self.DIASDEN2 = self.DIASDEN3 = self.DIASDEN4 = 0
        self.MOVDEN = self.MOVDENSAL = 0
        self.LOC_BASEVLR = self.ING_BRUT = self.Otros_Ing = 0.0
        self.DIASLAB = 0
        self.Prf_Fechaini = self.Prf_Fechafin = self.Prf_FechainiO = 0

    @staticmethod
    def option_date(text):
        if text is None or text.strip() == '':
            return 0
        return day_from_iso(text.strip())

    # -- settings ----------------------------------------------------------
    def raw(self, key):
        return self.store.setting(key, self.CPT)

    def text(self, key, width):
        return fit(self.raw(key), width)

    def terminated(self, key, width):
        return self.raw(key)[:width]

    def whole(self, key, bits=32):
        return whole(self.raw(key), bits)

    def amount(self, key):
        return amount(self.raw(key))

    # -- log ---------------------------------------------------------------
    def add_log(self, line):
        line = line[:1500].rstrip(' ')
        self.log.append(line)

    def t(self, *parts):
        if self.trace:
            self.add_log(''.join(str(p) for p in parts))

    def always(self, *parts):
        self.add_log(''.join(str(p) for p in parts))

    # -- the run -----------------------------------------------------------
    def run(self):
        self.always('  iniciando ', fit('KVPL3', 25), 'syf:tmpfile ', self.TMPFILE)
        self.export_header()
        self.run_body()
        return self

    def export_header(self):
        cols = ["EMPLEADO", "NOMBRE", "PTO ANTERIOR", "PTO ACTUAL", "PORC ANTERIOR",
                "PORC ACTUAL", "BASE TOTAL DEV", "OTROS ING SAL", "TOTAL PENS Y AFC",
                "DED. VIVIENDA", "DED. SALUD", "DED. DEPEND", "BASE SALUD", "RENTA EXCENTAS",
                "BASE ", "SAL EXCENTO", "BASE GRAVABLE", "BASE MES", "BASE UVT",
                "FCHA ANTIGUEDAD", "DIV DEV"]
        self.export.append(self.export_record(cols))

    @staticmethod
    def export_record(cols):
        rec = ''
        for c in cols:
            rec = rec.rstrip(' ') + c + '|'
        return rec.rstrip(' ')

    def run_body(self):
        w = self.W
        self.trace = self.whole('RetDebug') & 0xFF
        self.RetDebugEmp = self.terminated('RetDebugEmp', 20)
        if self.trace:
            self.t(" ------------------INICIA CALCULO SEMESTRAL DE LA RETENCION EN LA FUENTE"
                   " VERSION 2012 -----------------------------------")
            self.t(" Version ", clip(self.CNFOPCION))
        if clip(self.RetDebugEmp) != '':
            self.trace = 1
        w.ErrFechas = 0
        if self.GLO_F_I < 1:
            w.ErrFechas = 1
        if self.GLO_F_F < 1:
            w.ErrFechas = 1
        self.RetVlrUVT = self.store.tax_param('UVT', self.ANO)
        if not self.RetVlrUVT > 0:
            self.always("Tabla ESSO ValorUVT No encontrado , para el AÑO SYF:ANO ", self.ANO)
            w.ErrFechas = 1
        if w.ErrFechas == 1:
            self.always(" VEXO : Fechas para el recalculo MAL DEFINIDAS, ATENCION proceso no"
                        " continuado ")
            # The command's exit status: 4 for a date that is no calendar
            # day, 5 when only the year's UVT is missing.
            self.exit_status = 4 if self.GLO_F_I < 1 or self.GLO_F_F < 1 else 5
            return
        self.RetSemBas = self.text('RetSemBas', 4)
        self.RetSemPen = self.text('RetSemPen', 4)
        self.RetSemPm1Ps1 = self.text('RetSemPm1Ps1', 1)
        self.RetSemPm1Ps2 = self.text('RetSemPm1Ps2', 1)
        self.RetSemPm1Ps3 = self.text('RetSemPm1Ps3', 1)
        self.RetSemDenB = self.whole('RetSemDenB')
        self.RetDen1Prop = self.text('RetDen1Prop', 4)
        self.RetSemDenP = self.whole('RetSemDenP')
        self.RetSemDenS = self.whole('RetSemDenS')
        self.RetAgTik = self.text('RetAgTik', 4)
        self.RetAgrupa_2 = self.text('RetAgrupa_2', 4)
        self.RetAgrupa_Int = self.text('RetAgrupa_Int', 4)
        self.RetSemDenD = self.whole('RetSemDenD')
        self.F_INI = self.GLO_F_I
        self.F_FIN = self.GLO_F_F
        self.t(" LOC:F_INI ", d6(self.F_INI), " LOC:F_FIN ", d6(self.F_FIN))
        self.selection()

    def load_prf(self):
        row = self.con.execute(
            "SELECT CLASE_TIMP, N_VAR_TRAB, VRB_SLD, PRC_OBL, EXN_SEM FROM PRF").fetchone()
        if row is None:
            row = ('', 0, 0, 0, 0)
        self.PRF_Clase_TImp = fit(row[0], 2)
        self.PRF_N_Var_Trab = wrap(int(row[1] or 0), 16)
        self.PRF_Vrb_Sld = wrap(int(row[2] or 0), 16)
        self.PRF_Prc_Obl = float(row[3] or 0)
        self.PRF_Exn_Sem = float(row[4] or 0)
        vsy = self.con.execute(
            "SELECT SAL_MIN_LEGA, SAL_MIN_EMPR, SAL_MIN_CONV, PORC_SAL_INT, REL_SALIN FROM VSY"
        ).fetchone()
        if vsy is None:
            vsy = (0, 0, 0, 0, '')
        self.VSY_LEGA = float(vsy[0] or 0)
        self.VSY_EMPR = float(vsy[1] or 0)
        self.VSY_CONV = float(vsy[2] or 0)
        self.VSY_Porc_Sal_Int = float(vsy[3] or 0)
        self.VSY_Rel_SalIn = fit(vsy[4], 2)

    def selection(self):
        w = self.W
        self.load_prf()
        w.NumProcesados = 0
        stmt = "SELECT * FROM EMP WHERE EMP.ESTADO = ' ' AND EMP.IND_P_LIQ <> '0'"
        if clip(self.FILTRADO) != '':
            stmt = clip(stmt) + " AND " + clip(self.FILTRADO)
        stmt = stmt[:10040]
        self.statement = stmt
        self.t(" FILTRADO ", clip(stmt))
        self.F_FIN = self.GLO_F_F
        self.t(" RetDebugEmp ", clip(self.RetDebugEmp), " LOC:F_FIN ", d6(self.F_FIN),
               " GLO:F_F ", d6(self.GLO_F_F))
        cur = self.con.execute(clip(stmt))
        names = [d[0].upper() for d in cur.description]
        codes = [r[names.index('EMPLEADO')] for r in cur.fetchall()]
        if not has_own_order(clip(stmt)):
            # Without an order of its own the selection visits the employees
            # in the order they were added (the generated file adds them with
            # plain INSERTs, so that is the order of their row numbers).
            added = {}
            for code in codes:
                added[code] = self.con.execute(
                    "SELECT rowid FROM EMP WHERE EMPLEADO = ?", (code,)).fetchone()[0]
            codes.sort(key=lambda code: added[code])
        for code in codes:
            row = self.con.execute(
                "SELECT EMPLEADO, APELLIDOS, NOMBRES, F_ANTIGUEDAD, TIPO_NOM, COD_NOM, "
                "REL_LABORAL, PROCEDIMTO, PORC_RFTE, FACT_PREST FROM EMP WHERE EMPLEADO = ?",
                (code,)).fetchone()
            self.E = Employee(row)
            self.employee()
        if w.NumProcesados <= 0:
            self.always("Calculos no realizados - Revise filtrado", clip(stmt))
            self.exit_status = 8  # the command's status for a run that processed nobody

    def employee(self):
        w, e = self.W, self.E
        self.F_INI = self.GLO_F_I
        self.F_FIN = self.GLO_F_F
        self.ING_BRUT = 0.0
        self.t(" ------------------------------------INICIA CALCULO EMPLEADO ", clip(e.EMPLEADO),
               "---------------------------------------------")
        self.t(" RetDebugEmp ", clip(self.RetDebugEmp), " LOC:F_FIN ", d6(self.F_FIN),
               " GLO:F_F ", d6(self.GLO_F_F))
        sen = e.F_ANTIGUEDAD
        if sen >= self.F_FIN:
            return
        if clip(self.RetDebugEmp) != '':
            self.trace = 0
        self.RPT_BASE = N_14_2B.write(0)
        self.LOC_BASE_EXN = N15.write(0)
        if clip(self.RetDebugEmp) == clip(e.EMPLEADO):
            self.trace = 1
        self.t(" ****************Para la Politica KVPL3  Inicia Debug para ", clip(e.APELLIDOS),
               " ", clip(e.NOMBRES), " EMP:F_ANTIGUEDAD ", d6(sen), " LOC:F_FIN ", d6(self.F_FIN))
        self.RetSinActEMP = self.text('RetSinActEMP', 1)
        self.RetSemPm1Ps4 = self.text('RetSemPm1Ps4', 1)
        self.RettopProc1 = self.whole('RettopProc1')
        self.PRf_NPAG = self.text('PRf:NPAG', 4)
        self.RetAgrupa_Otr = self.text('RetAgrupa_Otr', 4)
        self.t(" EMP:EMPLEADO ", e.EMPLEADO, " PRf:NPAG ", self.PRf_NPAG, " CPT:Concepto ",
               self.CPT, " RetAgrupa_Otr ", self.RetAgrupa_Otr)
        if clip(self.PRf_NPAG) == 'S':
            self.t(" Calculo lo realizado por Npag ", self.PRf_NPAG)
            return
        if self.RettopProc1 <= 0:
            self.RettopProc1 = 360
        self.RetSinActEMPOrg = fit(self.RetSinActEMP, 4)
        self.t(" Empleado ", clip(e.EMPLEADO), " RetSemPm1Ps4 ", self.RetSemPm1Ps4,
               " EMP:Procedimto ", e.Procedimto, " RetSinActEMP ", self.RetSinActEMP,
               " RetSinActEMPOrg ", self.RetSinActEMPOrg, " RettopProc1 ", self.RettopProc1)
        rule = clip(self.RetSemPm1Ps4).upper()
        if e.Procedimto == '1':
            if rule == 'S':
                self.always(" Empleado ", clip(e.EMPLEADO), " RetSemPm1Ps4 ", self.RetSemPm1Ps4,
                            " EMP:Procedimto ", e.Procedimto, " RetSinActEMP ",
                            self.RetSinActEMP)
                return
            if rule == 'C':
                self.RetSinActEMP = 'V'
            elif rule == 'N':
                self.RetSinActEMP = 'S'
        self.MOVDEN = 0
        self.MOVDENSAL = 0
        self.RetTipAu = self.text('RetTipAu', 4)
        self.RteAgrup_Cpt_Au = self.text('RteAgrup_Cpt_Au', 4)
        self.RetFechaCorte = self.whole('RetFechaCorte')
        self.RetSinDivDen = self.text('RetSinDivDen', 1)
        self.RteBaseMes = self.terminated('RteBaseMes', 4)
        self.RetVlrUVT = self.amount('RetVlrUVT')
        self.RteTopDias = self.whole('RteTopDias')
        self.Prf_TipCld = self.text('Prf:TipCld', 1)
        self.TopDed = self.amount('TopDed')
        self.PRF_Vrb_Dep = self.whole('PRF:Vrb_Dep', 16)
        self.PrfFechaCorteE = self.whole('PrfFechaCorteE')
        w.F_I = float(self.F_INI)
        self.PROCEDIMTO = e.Procedimto
        self.PROCEDIMTO2 = e.Procedimto
        self.t(" **************Para la Politica KVPL3  Inicia Debug para ", clip(e.APELLIDOS), " ",
               clip(e.NOMBRES), " RteBaseMes ", self.RteBaseMes, " RetVlrUVT ",
               plain(self.RetVlrUVT), " RteTopDias ", self.RteTopDias, " Prf:TipCld ",
               self.Prf_TipCld)
        self.t(" EMP:F_ANTIGUEDAD ", d6(sen), " LOC:F_INI ", d6(self.F_INI), " LOC:F_FIN ",
               d6(self.F_FIN))
        self.DIASLAB = days360(sen, self.F_FIN)
        self.t(" Dias Laborados ", self.DIASLAB, " EMP:F_ANTIGUEDAD ", d6(sen), " LOC:F_FIN ",
               d6(self.F_FIN), " EMP:Procedimto ", e.Procedimto, " RettopProc1 ",
               self.RettopProc1)
        month = calendar(self.GLO_F_I)[1]
        if e.Procedimto == '1':
            if rule == 'A':
                self.RetSinActEMP = 'S' if self.DIASLAB < self.RettopProc1 else 'N'
                self.t(" RetSinActEMP ", self.RetSinActEMP)
            elif rule == 'E':
                self.t(" RetSemPm1Ps4 Por E RetSinActEMP ", self.RetSinActEMP,
                       " month(GLO:F_I) ", month)
                if clip(self.RetSinActEMP) != 'S':
                    self.RetSinActEMP = 'N' if month == 12 else 'S'
                    self.t(" RetSinActEMP ", self.RetSinActEMP)
        if self.RteTopDias > 0:
            if w.F_I < sen:
                w.F_I = float(sen)
            w.DiasPeriodo = float(days360(int(w.F_I), self.F_FIN))
            self.t(" Dias Laborados ", plain(w.DiasPeriodo), " Tope en dias ", self.RteTopDias,
                   " EMP:F_ANTIGUEDAD ", d6(sen), " F_I$ ", d6(w.F_I), " LOC:F_FIN ",
                   d6(self.F_FIN))
            if w.DiasPeriodo < self.RteTopDias:
                return
        self.calculaDenominadores()
        self.APENMB = fit((clip(e.APELLIDOS) + ' ' + clip(e.NOMBRES)).lstrip(' ')[:30], 30)
        self.RPT_BASESAL = N_14_2B.write(0)
        self.LOC_BASE_EXN = N15.write(0)
        w.ERR = 0
        self.sequence()
        self.decision()

    # -- denominators ------------------------------------------------------
    def propdeno(self):
        w = self.W
        if self.Prf_TipCld.upper() == 'J':
            w.DIAS = float(int(w.FECHA_FINAL)) - float(int(w.F_I)) + 1
            if clip(self.RetDen1Prop) == 'P':
                w.DENOMG = w.DIAS / 30
            else:
                w.DENOMG = w.DIAS * w.DENOMG / 365
        else:
            day = calendar(int(w.FECHA_FINAL))[2]
            w.DIA_FIN = min(day, 30)
            w.DIAS = float(days360(int(w.F_I), int(w.FECHA_FINAL), cap_end=True))
            self.t(" EPrfDen1Prop DIAS$ ", plain(w.DIAS), " DENOMG$ ", plain(w.DENOMG),
                   " PrfDen1Prop ", self.RetDen1Prop)
            mode = clip(self.RetDen1Prop).upper()
            if mode == 'P':
                w.DENOMG = w.DIAS * w.DENOMG / 360
            elif mode == 'PM' and w.DENOMG == 13 and w.DIAS > 330:
                w.DENOMG = w.DIAS * w.DENOMG / 360
            elif mode == 'PC' and w.DENOMG == 13 and w.DIAS > 359:
                w.DENOMG = w.DIAS * w.DENOMG / 360
            else:
                w.DENOMG = w.DIAS / 30
        self.t(" EN PROPDENO_ FECHA FINAL ", d6(w.FECHA_FINAL), " FECHA INICIAL ", d6(w.F_I),
               " DIAS$ ", plain(w.DIAS), " DENOMG$ ", plain(w.DENOMG), " PrfDen1Prop ",
               self.RetDen1Prop)

    def calculaDenominadores(self):
        w, e = self.W, self.E
        sen = e.F_ANTIGUEDAD
        self.t(' ' * 35)
        self.t(" Inicia calculaDenominadores PrfDenomina_1 ", self.RetSemDenB, " PrfDenomina_2 ",
               self.RetSemDenP, " PrfDenomina_3 ", self.RetSemDenS, " PrfDenomina_4 ",
               self.RetSemDenD)
        w.Denom_1 = float(self.RetSemDenB)
        self.LOC_DENOM_1 = N7_2.write(self.RetSemDenB)
        w.Denom_2 = float(self.RetSemDenP if self.RetSemDenP >= 1 else self.RetSemDenB)
        w.Denom_4 = float(self.RetSemDenD if self.RetSemDenD >= 1 else self.RetSemDenP)
        self.t(" CalculaDenominadores antes de EMP:F_ANTIGUEDAD ", d6(sen), " LOC:F_INI ",
               d6(self.F_INI), " Prf:TipCld ", self.Prf_TipCld, " DENOM_1$ ", plain(w.Denom_1),
               " Denom_2$ ", plain(w.Denom_2), " PrfDen1Prop ", self.RetDen1Prop, " Denom_4$ ",
               plain(w.Denom_4))
        base = 365 if self.Prf_TipCld.upper() == 'J' else 360
        self.DIASDEN1 = self.DIASDEN2 = self.DIASDEN4 = base
        self.t(" EMP:F_ANTIGUEDAD ", d6(sen), " LOC:F_INI ", d6(self.F_INI), " F_I$ ", d6(w.F_I))
        if sen > self.F_INI:
            self.MOVDEN = 1
            w.F_I = float(sen)
            for name, daysname in (('Denom_1', 'DIASDEN1'), ('Denom_2', 'DIASDEN2'),
                                   ('Denom_4', 'DIASDEN4')):
                w.DENOMG = getattr(w, name)
                w.FECHA_FINAL = float(self.F_FIN)
                self.propdeno()
                setattr(w, name, w.DENOMG)
                setattr(self, daysname, wrap(int(w.DIAS), 32))
            self.LOC_DENOM_1 = N7_2.write(w.Denom_1)
        self.t(" Prf:TipCld ", self.Prf_TipCld, " DIASDEN1 ", self.DIASDEN1, " DIASDEN2 ",
               self.DIASDEN2, " F_I$ ", d6(w.F_I))
        if w.Denom_2 <= 0:
            w.Denom_2 = w.Denom_1
        if w.Denom_4 <= 0:
            w.Denom_4 = w.Denom_1
        self.revisaAusencias()
        self.t(" Fin calculaDenominadores DENOM_1$ ", plain(w.Denom_1), " DENOM_2$ ",
               plain(w.Denom_2), " DENOM_3$ ", plain(w.Denom_3), " Denom_4$ ", plain(w.Denom_4),
               " RetDen1Prop ", self.RetDen1Prop, " DIAS$ ", plain(w.DIAS), " RetSemDenB ",
               self.RetSemDenB)
        self.LOC_DENOM_1 = N7_2.write(w.Denom_1)
        if self.RetFechaCorte > 0:
            rfc = self.RetFechaCorte
            w.DIAS = float(days360(int(w.F_I), rfc))
            w.Meses = w.DIAS / 30
            w.Denombase11 = w.Meses
            w.Denom11 = w.Meses * w.Denom_1 / 12
            if w.Denom11 <= 0:
                w.Denom11 = 0.0
            w.Denom12 = w.Denom_1 - w.Denom11
            self.t(" Meses$ ", plain(w.Meses), " DIAS$ ", plain(w.DIAS), " PrfFechaCorte ",
                   d6(rfc), " f_I$ ", d6(w.F_I), " Denom_1$ ", plain(w.Denom_1), " Denom11$ ",
                   plain(w.Denom11), " Denom12$ ", plain(w.Denom12))
            if self.RetSinDivDen.upper() == 'S':
                w.Denom11 = w.Denom_1
                w.Denom12 = w.Denom_1
                self.t(" RetSinDivDen ", self.RetSinDivDen, " Denom11$ ", plain(w.Denom11),
                       " Denom12$ ", plain(w.Denom12))
            w.F_CORTE1 = float(rfc + 1)
            w.DIAS = float(days360(int(w.F_CORTE1), self.F_FIN))
            w.Meses = w.DIAS / 30
            w.Denombase21 = w.Meses
            w.Denom21 = w.Meses * w.Denom_1 / 12
            if w.Denom21 <= 0:
                w.Denom21 = 0.0
            w.Denom22 = w.Denom_2 - w.Denom21
            self.t(" Meses$ ", plain(w.Meses), " DIAS$ ", plain(w.DIAS), " PrfFechaCorte ",
                   d6(rfc), " f_I$ ", d6(w.F_I), " Denom_1$ ", plain(w.Denom_1), " Denom21$ ",
                   plain(w.Denom21), " Denom_2$ ", plain(w.Denom_2), " Denom22$ ",
                   plain(w.Denom22))
            if self.RetSinDivDen.upper() == 'S':
                w.Denom21 = w.Denom_2
                w.Denom22 = w.Denom_2
                self.t(" RetSinDivDen ", self.RetSinDivDen, " Denom21$ ", plain(w.Denom21),
                       " Denom22$ ", plain(w.Denom22))
            self.t(" RetSinDivDen ", self.RetSinDivDen, " Denom11$ ", plain(w.Denom11),
                   " Denom12$ ", plain(w.Denom12))
        self.t(" DENOM_1$ ", plain(w.Denom_1), " DENOM_2$ ", plain(w.Denom_2), " Denom11$ ",
               plain(w.Denom11), " Denom12$ ", plain(w.Denom12), " Denom21$ ", plain(w.Denom21),
               " Denom22$ ", plain(w.Denom22), " RetSinDivDen ", self.RetSinDivDen,
               " Denombase11$ ", plain(w.Denombase11), " Denombase21$ ", plain(w.Denombase21))

    def revisaAusencias(self):
        w, e = self.W, self.E
        w.DiaAus = 0
        self.t(" RevisaAusencias RetSemPm1Ps3 ", self.RetSemPm1Ps3, " RetTipAu ", self.RetTipAu,
               " RteAgrup_Cpt_Au ", self.RteAgrup_Cpt_Au)
        if clip(self.RetSemPm1Ps3).upper() != 'A':
            return
        if clip(self.tnm_key) != clip(e.TIPO_NOM):
            self.tnm_key = e.TIPO_NOM
            if not self.store.payroll_type_exists(e.TIPO_NOM):
                self.always("Empleado sin Nomina Definida ", e.EMPLEADO)
                return
        if clip(self.RetTipAu) == '':
            self.RetTipAu = fit('M', 4)
        w.wDiaAus = self.store.revape(e.EMPLEADO, self.RteAgrup_Cpt_Au, int(w.F_I), self.F_FIN,
                                      self.RetTipAu)
        self.t(" wDiaAus$ ", plain(w.wDiaAus), " RetTipAu ", self.RetTipAu, " RteAgrup_Cpt_Au ",
               self.RteAgrup_Cpt_Au, " F_I$ ", d6(w.F_I), " LOC:F_FIN ", d6(self.F_FIN))
        for name in ('DIASDEN1', 'DIASDEN2', 'DIASDEN4'):
            if getattr(self, name) <= 0:
                setattr(self, name, 360)
        if w.wDiaAus <= 0:
            return
        for num, name, daysname in (('1', 'Denom_1', 'DIASDEN1'), ('2', 'Denom_2', 'DIASDEN2'),
                                    ('4', 'Denom_4', 'DIASDEN4')):
            base = getattr(self, daysname)
            self.t(" wDiaAus$ ", plain(w.wDiaAus), " Denom_%s$ " % num, plain(getattr(w, name)),
                   " DIASDEN%s " % num, base)
            setattr(w, name, divide(getattr(w, name) * (base - w.wDiaAus), float(base)))
            self.t(" Nuevo Denom_%s$ " % num, plain(getattr(w, name)))

    def rev_denom(self):
        w, e = self.W, self.E
        sen = e.F_ANTIGUEDAD
        self.t(" -------REVISA DENOMINADOR 3 EMP:F_ANTIGUEDAD ", d6(sen), " Prf:Fechaini ",
               d6(self.Prf_Fechaini), " Prf:TipCld ", self.Prf_TipCld, " PrfDenomina_3 ",
               self.RetSemDenS, " PrfDenomina_1 ", self.RetSemDenB, " PrfDen1Prop ",
               self.RetDen1Prop)
        w.Denom_3 = float(self.RetSemDenS if self.RetSemDenS >= 1 else self.RetSemDenB)
        self.DIASDEN3 = 365 if self.Prf_TipCld.upper() == 'J' else 360
        group = (" Prf:TipCld ", self.Prf_TipCld, " DENOM_1$ ", plain(w.Denom_1), " Denom_3$ ",
                 plain(w.Denom_3), " PrfDen1Prop ", self.RetDen1Prop)
        self.t(" calculaDenominadores en REV_DENOM EMP:F_ANTIGUEDAD ", d6(sen), " Prf:Fechaini ",
               d6(self.Prf_Fechaini), " Prf:FechainiO ", d6(self.Prf_FechainiO),
               " Prf:Fechafin ", d6(self.Prf_Fechafin), *group, *group, " DiaAus# ",
               int(w.DiaAus), " LOC:MOVDEN ", self.MOVDEN, " Prf:NoVerAnt ", self.Prf_NoVerAnt)
        w.moverden3 = 0
        if clip(self.Prf_NoVerAnt) == 'S':
            if sen > self.Prf_FechainiO and sen < self.Prf_Fechafin:
                w.moverden3 = 1
        else:
            if sen > self.Prf_Fechaini or self.MOVDEN == 1 or self.MOVDENSAL == 1:
                w.moverden3 = 1
        w.F_I_ANTERIOR = w.F_I
        w.F_I = w.F_I_SALUD
        self.t(" ---calculaDenominadores en REV_DENOM EMP:F_ANTIGUEDAD ", d6(sen),
               " Prf:FechainiO ", d6(self.Prf_FechainiO), " Prf:Fechaini ", d6(self.Prf_Fechaini),
               " moverden3# ", int(w.moverden3), " Prf:NoVerAnt ", self.Prf_NoVerAnt, " F_I$ ",
               d6(w.F_I), " Denom_3$ ", plain(w.Denom_3))
        if w.moverden3 == 1:
            w.DENOMG = w.Denom_3
            if w.F_I < sen:
                w.F_I = float(sen)
            w.FECHA_FINAL = float(self.Prf_Fechafin)
            self.propdeno()
            self.DIASDEN3 = wrap(int(w.DIAS), 32)
            w.Denom_3 = w.DENOMG
        w.F_I = w.F_I_ANTERIOR
        if w.Denom_3 <= 0:
            w.Denom_3 = w.Denom_1
        self.t(" FINAL REVISA DENOMINADOR 3  DENOM_1$ ", plain(w.Denom_1), " DENOM_2$ ",
               plain(w.Denom_2), " DENOM_3$ ", plain(w.Denom_3), " RetDen1Prop ",
               self.RetDen1Prop, " DIAS$ ", plain(w.DIAS), " RetSemDenB ", self.RetSemDenB,
               " LOC:F_FIN ", d6(self.F_FIN))

    # -- calculation sequence ----------------------------------------------
    def salpro(self, group, first, last):
        return self.store.salpro(self.E.EMPLEADO, group, int(first), int(last))

    def sequence(self):
        w, e = self.W, self.E
        self.calculabaseAcum()
        self.calculaTIKE()
        self.t(" despues de calculaTIKE wDedTIK$ ", plain(w.wDedTIK), " RteBaseMes ",
               self.RteBaseMes)
        self.t("DEVENGADOS AL FINAL ", plain(self.LOC_BASEVLR), " wDedTIK$ ", plain(w.wDedTIK),
               " DivisorTiket$ ", plain(w.DivisorTiket))
        self.LOC_BASEVLR = self.LOC_BASEVLR - w.wDedTIK
        self.t('')
        self.t("DEVENGADOS despues de Restar wDedTIK$ ", plain(self.LOC_BASEVLR), " wDedTIK$ ",
               plain(w.wDedTIK))
        self.ING_BRUT = self.LOC_BASEVLR
        self.always("DEVENGADOS AL FINAL ", plain(self.LOC_BASEVLR))
        if self.LOC_BASEVLR <= 0:
            w.ERR = 1
            self.always("Empleado sin acumulado ", e.EMPLEADO, " ", e.APELLIDOS)
            return
        self.calculaDeducObl()
        self.calculaTopDeducObl()
        self.topeLegDeducciones()
        self.calculaDeducSL()
        self.verPorcExc()
        self.ded_sal()
        self.t(" Total Deducible Salud obligatoria ", plain(w.wDedsld), " base ", self.RPT_BASESAL,
               " Prf:TipExe ", self.Prf_TipExe)
        self.var_trab()
        self.RPT_VAR_VIV = N12.write(w.DedViv)
        self.RPT_VAR_SAL = N12.write(w.DedSld)
        self.RPT_VAR_DEP = N12.write(w.Dependiente)
        self.t(" Total Deducible ", N12.write(w.DedSld + w.DedViv + w.Dependiente), " Salud ",
               plain(w.DedSld), " Vivienda ", plain(w.DedViv), " Dependiente ",
               plain(w.Dependiente))
        base = (self.LOC_BASEVLR - w.wDedObl - w.DedViv - w.DedSld - w.Dependiente
                - readf(self.RPT_BASESAL))
        self.LOC_BASE_EXN = N15.write(base)
        self.t(" Base Calcular Exento ", self.LOC_BASE_EXN, " Devengados ", plain(self.LOC_BASEVLR),
               " Deducciones obligatoria ", plain(w.wDedObl), " Salud ", plain(w.DedSld),
               " Vivienda ", plain(w.DedViv), " Dependiente ", plain(w.Dependiente),
               " Salud obligatoria ", self.RPT_BASESAL)
        self.calculaSalExc()
        self.t(" RteBaseMes  ", self.RteBaseMes, " SalExcento$ ", plain(w.SalExcento),
               " LOC:BASEVLR ", plain(self.LOC_BASEVLR), " wDedObl$ ", plain(w.wDedObl),
               " wDed$ ", plain(w.wDed), " RteBaseMes ", self.RteBaseMes, " Denom_1$ ",
               plain(w.Denom_1))
        self.RPT_SALARIO = N13_2.write(self.LOC_BASEVLR)
        self.RPT_DED_OBL = N12.write(w.wDedObl)
        self.RPT_SLR_EXN = N13_2.write(w.SalExcento)
        grava = (read_pic(self.RPT_SALARIO) - read_pic(self.RPT_DED_OBL)
                 - read_pic(self.RPT_VAR_VIV) - read_pic(self.RPT_VAR_SAL)
                 - read_pic(self.RPT_VAR_DEP) - read_pic(self.RPT_BASESAL))
        self.RPT_BASE_GRAVA = N15.write(grava)
        self.t(" Base Gravable ", self.RPT_BASE_GRAVA, " Ingresos ", self.RPT_SALARIO,
               " - Deducciones ", self.RPT_DED_OBL, " Var Vivienda ", self.RPT_VAR_VIV,
               " Var Prepagada ", self.RPT_VAR_SAL, " Variable dependiente ", self.RPT_VAR_DEP,
               " Salud obligatoria ", self.RPT_BASESAL)
        self.RPT_BASE_GRAV = N15.write(read_pic(self.RPT_BASE_GRAVA) - read_pic(self.RPT_SLR_EXN))
        self.t(" Base Gravable ", self.RPT_BASE_GRAV, " Rpt:Base_gravA ", self.RPT_BASE_GRAVA,
               " - Exento ", self.RPT_SLR_EXN)
        self.RPT_BASE_GRAVM = N15.write(divide(readf(self.RPT_BASE_GRAV), w.Denom_1))
        self.t(" Base Gravable ", self.RPT_BASE_GRAV, " Ingresos ", self.RPT_SALARIO,
               " - Deducciones ", self.RPT_DED_OBL, " - Exento ", self.RPT_SLR_EXN,
               " Var Vivienda ", self.RPT_VAR_VIV, " Var Prepagada ", self.RPT_VAR_SAL,
               " Variable dependiente ", self.RPT_VAR_DEP, " Salud obligatoria ",
               N12.write(w.wDedsld))
        self.ubica_rft()

    def calculabaseAcum(self):
        w, e = self.W, self.E
        self.t('')
        w.W_VLR11 = w.W_VLR12 = w.W_VLRAG2 = 0.0
        x = self.salpro(self.RetSemBas, w.F_I, self.F_FIN)
        self.LOC_BASEVLR = x
        self.ING_BRUT = x
        self.t(" Inicia CalculabaseAcum LOC:BASEVLR ", plain(self.LOC_BASEVLR), " de Agrupacion ",
               self.RetSemBas, " entre el ", d6(w.F_I), " y el ", d6(self.F_FIN), " DENOM_1$ ",
               plain(w.Denom_1))
        if self.LOC_BASEVLR <= 0:
            self.LOC_BASEVLR = 0.0
            return
        self.t(" ANTES Base Acumulada ", plain(self.LOC_BASEVLR), " divisor ", plain(w.Denom_1),
               " RteBaseMes ", self.RteBaseMes)
        # other income
        self.t(" OTRO_ING RetAgrupa_Otr ", self.RetAgrupa_Otr)
        w.W_OTROING = 0.0
        if clip(self.RetAgrupa_Otr) != '':
            w.W_OTROING = self.salpro(self.RetAgrupa_Otr, w.F_I, self.F_FIN)
            self.t(" Calcula Otro Ingreso Acumulada W_OTROING$ ", plain(w.W_OTROING),
                   " de Agrupacion RetAgrupa_Otr ", self.RetAgrupa_Otr, " entre el ", d6(w.F_I),
                   " y el ", d6(self.F_FIN))
            if w.W_OTROING <= 0:
                w.W_OTROING = 0.0
        self.Otros_Ing = w.W_OTROING
        self.RPT_OTROS_ING = N12.write(w.W_OTROING)
        self.t(" DESPUES BUSCAR OTRO INGRESO ACUMULADO ", plain(w.W_OTROING), " Otros_Ing ",
               plain(self.Otros_Ing), " rpt:Otros_ing ", self.RPT_OTROS_ING)
        # base 2
        w.W_VLRAG2 = 0.0
        if clip(self.RetAgrupa_2) != '':
            w.W_VLRAG2 = self.salpro(self.RetAgrupa_2, w.F_I, self.F_FIN)
            self.t(" Calcula Base 2 Acumulada W_VLRAG2$ ", plain(w.W_VLRAG2), " de Agrupacion ",
                   self.RetAgrupa_2, " entre el ", d6(w.F_I), " y el ", d6(self.F_FIN),
                   " LOC:DIASLAB ", self.DIASLAB)
            if w.W_VLRAG2 <= 0:
                w.W_VLRAG2 = 0.0
            else:
                w.W_VLRAG2 = divide(w.W_VLRAG2, w.Denom_1)
                self.t(" RteBaseMes ", self.RteBaseMes, " LOC:DIASLAB ", self.DIASLAB,
                       " W_VLRAG2$ ", plain(w.W_VLRAG2))
        self.t(" DESPUES Base Acumulada ", plain(self.LOC_BASEVLR), " W_VLRAG2$ ",
               plain(w.W_VLRAG2), " BASE DEVENGADO ", plain(w.W_VLRAGDEV))
        self.LOC_BASEVLR = self.LOC_BASEVLR + w.W_VLRAG2
        self.t(" Base Total Acumulada LOC:BASEVLR ", plain(self.LOC_BASEVLR), " W_VLRAG2$ ",
               plain(w.W_VLRAG2))
        # interest
        self.t(" BASEINT RetAgrupa_Int ", self.RetAgrupa_Int)
        w.W_VLRAGint = 0.0
        if clip(self.RetAgrupa_Int) != '':
            w.W_VLRAGint = self.salpro(self.RetAgrupa_Int, w.F_I, self.F_FIN)
            self.t(" Calcula Base Intereses Acumulada W_VLRAGint$ ", plain(w.W_VLRAGint),
                   " de Agrupacion ", self.RetAgrupa_Int, " entre el ", d6(w.F_I), " y el ",
                   d6(self.F_FIN), " LOC:DIASLAB ", self.DIASLAB)
            if w.W_VLRAGint <= 0:
                w.W_VLRAGint = 0.0
            else:
                self.t(" RteBaseMes ", self.RteBaseMes, " LOC:DIASLAB ", self.DIASLAB,
                       " W_VLRAGint$ ", plain(w.W_VLRAGint), " DENOM_1$ ", plain(w.Denom_1))
        self.ING_BRUT = self.ING_BRUT + w.W_VLRAGint
        self.t(" Base Ingresos brutos Total LOC:ING_BRUT ", plain(self.ING_BRUT),
               " valor intereses ", plain(w.W_VLRAGint))
        rfc = self.RetFechaCorte
        if rfc > 0:
            if w.Denom11 > 0:
                w.W_VLR11 = self.salpro(self.RetSemBas, w.F_I, rfc)
                self.t(" W_VLR11$ ", plain(w.W_VLR11), " de Agrupacion ", self.RetSemBas,
                       " entre el ", d6(w.F_I), " y el ", d6(rfc), " DENOM_1$ ", plain(w.Denom_1))
            if w.Denom12 > 0:
                w.W_VLR12 = self.salpro(self.RetSemBas, rfc + 1, self.F_FIN)
                self.t(" W_VLR12$ ", plain(w.W_VLR12), " de Agrupacion ", self.RetSemBas,
                       " entre el ", d6(rfc + 1), " y el ", d6(self.F_FIN), " DENOM_1$ ",
                       plain(w.Denom_1))
        self.t(" LOC:BASEVLR ", plain(self.LOC_BASEVLR), " W_VLR11$ ", plain(w.W_VLR11),
               " W_VLR12$ ", plain(w.W_VLR12))
        w.wSalInt = 1 if e.Rel_Laboral == self.VSY_Rel_SalIn else 0
        if not (w.wSalInt == 1 and clip(self.RetSemPm1Ps1).upper() == 'I'):
            return
        w.wPrcPrest = self.VSY_Porc_Sal_Int
        if clip(self.RetSemPm1Ps2) == 'E' and e.Fact_Prest > 0:
            w.wPrcPrest = e.Fact_Prest
        f = 1 - w.wPrcPrest / 100
        self.LOC_BASEVLR = f * self.LOC_BASEVLR
        self.t(" Base Acumulada LOC:BASEVLR ", plain(self.LOC_BASEVLR),
               " % Prestacional Integral ", plain(w.wPrcPrest))
        w.W_VLR11 = w.W_VLR11 * f
        w.W_VLR12 = w.W_VLR12 * f
        self.t(" LOC:BASEVLR ", plain(self.LOC_BASEVLR), " W_VLR11$ ", plain(w.W_VLR11),
               " W_VLR12$ ", plain(w.W_VLR12))

    def unit_cap(self, unit, units):
        u = clip(unit).upper()
        if u == 'CONVENCIONAL':
            return self.VSY_CONV * units
        if u == 'LEGAL':
            return self.VSY_LEGA * units
        if u == 'EMPRESA':
            return self.VSY_EMPR * units
        if u == 'INFORMADO':
            if self.RetTopTik > 0:
                return self.RetTopTik * units
            return self.VSY_CONV * units
        if u == 'UVT':
            return self.RetVlrUVT * units
        return 0.0

    def calculaTIKE(self):
        w, e = self.W, self.E
        self.t(" calculaTIKE RetAgTik ", self.RetAgTik)
        w.wDedTIK = 0.0
        if clip(self.RetAgTik) == '':
            return
        w.wDedTIK = self.salpro(self.RetAgTik, w.F_I, self.F_FIN)
        self.t(" Bono wDedTIK$  ", plain(w.wDedTIK), " RetAgTik ", self.RetAgTik, " F_I$ ",
               d6(w.F_I), " LOC:F_FIN ", d6(self.F_FIN))
        if w.wDedTIK <= 0:
            w.wDedTIK = 0.0
            return
        w.DivisorTiket = w.Denom_1
        self.RetTipDivTik = self.text('RetTipDivTik', 5)
        kind = clip(self.RetTipDivTik).upper()
        if kind == '2':
            w.DivisorTiket = w.Denom_2
        elif kind == '3':
            w.DivisorTiket = w.Denom_3
        self.t(" Bono wDedTIK$  ", plain(w.wDedTIK), " DivisorTiket$ ", plain(w.DivisorTiket),
               " RetTipDivTik ", self.RetTipDivTik, " Denom_1$ ", plain(w.Denom_1), " Denom_2$ ",
               plain(w.Denom_2), " Denom_3$ ", plain(w.Denom_3))
        self.RetDivTik = self.amount('RetDivTik')
        if self.RetDivTik > 0:
            w.DivisorTiket = self.RetDivTik
        self.t(" Bonos anual Tiket ", plain(w.wDedTIK), " de Agrupacion ", self.RetAgTik,
               " entre el ", d6(w.F_I), " y el ", d6(self.F_FIN), " RetDivTik ",
               plain(self.RetDivTik))
        w.wDedTIK = divide(w.wDedTIK, w.DivisorTiket)
        self.t(" wDedTIK$ ", plain(w.wDedTIK), " divisor ", plain(w.Denom_1), " RetDivTik ",
               plain(self.RetDivTik), " DivisorTiket$ ", plain(w.DivisorTiket))
        if w.wDedTIK <= 0:
            w.wDedTIK = 0.0
            return
        w.wBaseTIK = 0.0
        self.RetAgBaseTik = self.text('RetAgBaseTik', 4)
        self.t(" Agrupacion base bonos RetAgBaseTik ", self.RetAgBaseTik)
        if clip(self.RetAgBaseTik) == '':
            return
        self.RetFactPres = self.text('RetFactPres', 5)
        if clip(self.RetFactPres) == '':
            self.RetFactPres = fit('S', 5)
        w.wBaseTIK = self.salpro(self.RetAgBaseTik, w.F_I, self.F_FIN)
        self.t(" Tope de los devengos wBaseTIK$ ", plain(w.wBaseTIK), " de Agrupacion ",
               self.RetAgBaseTik, " entre el ", d6(w.F_I), " y el ", d6(self.F_FIN))
        self.integral()
        w.wBaseTIK = divide(w.wBaseTIK, w.DivisorTiket)
        self.t(" Tope de los devengos Mensual wBaseTIK$ ", plain(w.wBaseTIK), " divisor ",
               plain(w.Denom_1), " RetDivTik ", plain(self.RetDivTik), " DivisorTiket$ ",
               plain(w.DivisorTiket))
        if w.wBaseTIK <= 0:
            w.wDedTIK = 0.0
            return
        w.TopBase = 0.0
        self.RetSalTopeBas = self.text('RetSalTopeBas', 20)
        if clip(self.RetSalTopeBas) == '':
            self.RetSalTopeBas = fit('UVT', 20)
        self.RetNSalTopeBas = self.amount('RetNSalTopeBas')
        if self.RetNSalTopeBas <= 0:
            self.RetNSalTopeBas = 310.0
        self.RetTopTik = float(number_value(self.raw('RetTopTik')).scaleb(-2))
        w.TopBase = self.unit_cap(self.RetSalTopeBas, self.RetNSalTopeBas)
        caps = (" Vsy:SAL_MIN_CONV ", plain(self.VSY_CONV), " Vsy:SAL_MIN_LEGA ",
                plain(self.VSY_LEGA), " Vsy:SAL_MIN_EMPR ", plain(self.VSY_EMPR))
        self.t(" TopBase$ ", plain(w.TopBase), " RetSalTopeBas ", self.RetSalTopeBas,
               " RetNSalTopeBas ", plain(self.RetNSalTopeBas), *caps, " wBaseTIK$ ",
               plain(w.wBaseTIK), " TopBase$ ", plain(w.TopBase), " wDedTIK$ ", plain(w.wDedTIK),
               " RetTopTik ", plain(self.RetTopTik), " RetVlrUVT ", plain(self.RetVlrUVT))
        if w.TopBase < w.wBaseTIK:
            w.wDedTIK = 0.0
            return
        w.TopTik = 0.0
        self.RetSalTopeTik = self.text('RetSalTopeTik', 20)
        if clip(self.RetSalTopeTik) == '':
            self.RetSalTopeTik = fit('UVT', 20)
        self.RetNSalTopeTik = self.amount('RetNSalTopeTik')
        if self.RetNSalTopeTik <= 0:
            self.RetNSalTopeTik = 41.0
        w.TopTik = self.unit_cap(self.RetSalTopeTik, self.RetNSalTopeTik)
        self.t(" TopTik$ ", plain(w.TopTik), " RetSalTopeTik ", self.RetSalTopeTik,
               " RetNSalTopeTik ", plain(self.RetNSalTopeTik), *caps, " wBaseTIK$ ",
               plain(w.wBaseTIK), " TopBase$ ", plain(w.TopBase), " wDedTIK$ ", plain(w.wDedTIK),
               " RetTopTik ", plain(self.RetTopTik), " RetVlrUVT ", plain(self.RetVlrUVT))
        if w.TopTik < w.wDedTIK:
            w.wDedTIK = w.TopTik
        self.t(" wDedTIK$ ", plain(w.wDedTIK), " TopTik$ ", plain(w.TopTik))

    def integral(self):
        w, e = self.W, self.E
        self.t(" INTEGRAL EMP:Rel_Laboral ", e.Rel_Laboral, " VSY:Rel_SalIn ", self.VSY_Rel_SalIn,
               "RetFactPres ", self.RetFactPres, " EMP:Fact_Prest ", plain(e.Fact_Prest),
               " VSY:Porc_Sal_Int ", plain(self.VSY_Porc_Sal_Int))
        if not (e.Rel_Laboral == self.VSY_Rel_SalIn and clip(self.RetFactPres) == 'S'):
            return
        w.wPrcPrest = self.VSY_Porc_Sal_Int
        if e.Fact_Prest > 0:
            w.wPrcPrest = e.Fact_Prest
        if w.wPrcPrest <= 0:
            return
        w.wBaseTIK = (1 - w.wPrcPrest / 100) * w.wBaseTIK
        self.t("      Tope de los devengos Integral wBaseTIK$ ", plain(w.wBaseTIK),
               " Factor Prestacional ", plain(w.wPrcPrest / 100))

    def calculaDeducObl(self):
        w = self.W
        w.wDedObl = w.wDedObl11 = w.wDedObl12 = 0.0
        if clip(self.RetSemPen) == '':
            return
        self.t(' ' * 39)
        w.wDedObl = self.salpro(self.RetSemPen, w.F_I, self.F_FIN)
        self.t(" calculaDeducObl Deduciones Obligatorias ", plain(w.wDedObl), " de Agrupacion ",
               self.RetSemPen, " entre el ", d6(w.F_I), " y el ", d6(self.F_FIN))
        if w.wDedObl <= 0:
            w.wDedObl = 0.0
            return
        self.t(" Deduciones Obligatorias ", plain(w.wDedObl))
        rfc = self.RetFechaCorte
        if rfc <= 0:
            return
        if w.Denom21 > 0:
            w.wDedObl11 = self.salpro(self.RetSemPen, w.F_I, rfc)
            self.t(" wDedObl11$ ", plain(w.wDedObl11), " de Agrupacion ", self.RetSemPen,
                   " entre el ", d6(w.F_I), " y el ", d6(rfc), " divisor Denom21$ ",
                   plain(w.Denom21), " divisor ", plain(w.Denom_2))
        if w.Denom22 > 0:
            w.wDedObl12 = self.salpro(self.RetSemPen, rfc + 1, self.F_FIN)
            self.t(" wDedObl12$ ", plain(w.wDedObl12), " de Agrupacion ", self.RetSemPen,
                   " entre el ", d6(rfc + 1), " y el ", d6(self.F_FIN), " divisor Denom22$ ",
                   plain(w.Denom22), " divisor ", plain(w.Denom_2))
        self.t(" wDedObl11$ ", plain(w.wDedObl11), " wDedObl12$ ", plain(w.wDedObl12))

    def calculaTopDeducObl(self):
        w = self.W
        self.t('')
        self.t(" calculaTopDeducObl LOC:BASEVLR ", plain(self.LOC_BASEVLR), " W_VLRAGDEV$ ",
               plain(w.W_VLRAGDEV))
        w.BASEVLR = self.LOC_BASEVLR
        self.RetTopeDedObl = self.text('RetTopeDedObl', 1)
        if clip(self.RetTopeDedObl) == '':
            self.RetTopeDedObl = 'S'
        prc = self.PRF_Prc_Obl
        self.t(" W_VLRAGDEV$ ", plain(w.W_VLRAGDEV), " PRF:Prc_Obl ", plain(prc),
               " RetTopeDedObl ", self.RetTopeDedObl, " LOC:BASEVLR ", plain(self.LOC_BASEVLR))
        if clip(self.RetTopeDedObl) != 'S' or prc <= 0:
            return
        w.MxmObl = w.BASEVLR * prc / 100
        self.t(" Inicia calculaTopDeducObl Tope Maximo DeducObl ", plain(w.MxmObl), " Base ",
               plain(self.LOC_BASEVLR), " Base BASEVLR$ ", plain(w.BASEVLR),
               " Porcentaje Maximo DeducObl  ", plain(prc / 100), " Deducciones Obligatoria ",
               plain(w.wDedObl))
        if w.MxmObl < w.wDedObl:
            w.wDedObl = w.MxmObl
        self.t(" Tope Maximo DeducObl ", plain(w.MxmObl), " Deducciones Obligatoria ",
               plain(w.wDedObl))
        if self.RetFechaCorte <= 0:
            return
        w.MxmObl11 = w.W_VLR11 * prc / 100
        w.MxmObl12 = w.W_VLR12 * prc / 100
        self.t(" Calcula Tope MxmObl11$ ", plain(w.MxmObl11), " W_VLR11$ ", plain(w.W_VLR11),
               " wDedObl11$ ", plain(w.wDedObl11), " Calcula Tope MxmObl12$ ", plain(w.MxmObl12),
               " W_VLR12$ ", plain(w.W_VLR12), " wDedObl12$ ", plain(w.wDedObl12),
               " Porc Maximo DeducObl  ", plain(prc / 100))
        if w.MxmObl11 < w.wDedObl11:
            w.wDedObl11 = w.MxmObl11
        if w.MxmObl12 < w.wDedObl12:
            w.wDedObl12 = w.MxmObl12
        self.t(" Tope Maximo MxmObl11$ ", plain(w.MxmObl11), " wDedObl11$ ", plain(w.wDedObl11),
               " Tope Maximo MxmObl12$ ", plain(w.MxmObl12), " wDedObl12$ ", plain(w.wDedObl12))
        w.wDedObl = w.wDedObl11 + w.wDedObl12

    def topeLegDeducciones(self):
        w = self.W
        self.t('')
        self.t(" Inicia TopeLegDeducciones ", plain(0.0), " TopDed ", plain(self.TopDed),
               " valor uvt ", plain(self.RetVlrUVT))
        if self.TopDed <= 0:
            self.TopDed = 3800.0
            self.t(" TopDed ", plain(self.TopDed), " RteBaseMes ", self.RteBaseMes)
        self.TopDed = self.TopDed * self.RetVlrUVT
        self.t(" Deduciones ", plain(w.wDedObl), " TopDed ", plain(self.TopDed))
        if self.TopDed < w.wDedObl:
            w.wDedObl = self.TopDed
            self.t(" Deducciones con tope Comparado Con Maximo Legal Obligatorio wDedTop$ ",
                   plain(w.wDedObl), " Tope Maximo Legaol ", plain(self.TopDed))
        self.t(" Deducciones final ", plain(w.wDedObl))

    def calculaDeducSL(self):
        w = self.W
        self.t(' ' * 39)
        g = self.text('PrfAgr_Ded_Sl', 4)
        self.t(" calculaDeducSL PrfAgr_Ded_SL ", g, " entre el ", d6(w.F_I), " y el ",
               d6(self.F_FIN))
        w.wDed = w.wDed11 = w.wDed12 = 0.0
        if clip(g) == '':
            return
        w.wDed = self.salpro(g, w.F_I, self.F_FIN)
        self.t(" calculaDeduc Deduciones Salud ", plain(w.wDed), " de Agrupacion ", g,
               " entre el ", d6(w.F_I), " y el ", d6(self.F_FIN))
        if w.wDed <= 0:
            w.wDed = 0.0
            return
        self.t(" Antes Deduciones Salud ", plain(w.wDed), " divisor ", plain(w.Denom_2),
               " RteBaseMes ", self.RteBaseMes)
        w.wDed = divide(w.wDed, w.Denom_2)
        self.t(" Despues Deduciones Salud ", plain(w.wDed), " divisor ", plain(w.Denom_2),
               " RteBaseMes ", self.RteBaseMes)
        rfc = self.RetFechaCorte
        if rfc <= 0:
            return
        if w.Denom21 > 0:
            w.wDed11 = self.salpro(g, w.F_I, rfc)
            self.t(" wDed11$ ", plain(w.wDed11), " de Agrupacion ", g, " entre el ", d6(w.F_I),
                   " y el ", d6(rfc), " divisor Denom21$ ", plain(w.Denom21), " divisor ",
                   plain(w.Denom_2))
            w.wDed11 = divide(w.wDed11, w.Denom_2)
        if w.Denom22 > 0:
            w.wDed12 = self.salpro(g, rfc + 1, self.F_FIN)
            self.t(" wDed12$ ", plain(w.wDed12), " de Agrupacion ", g, " entre el ", d6(rfc + 1),
                   " y el ", d6(self.F_FIN), " divisor Denom22$ ", plain(w.Denom22), " divisor ",
                   plain(w.Denom_2))
            w.wDed12 = divide(w.wDed12, w.Denom_2)
        self.t(" wDed11$ ", plain(w.wDed11), " wDed12$ ", plain(w.wDed12))

    def verPorcExc(self):
        w = self.W
        self.Prf_TipExe = self.text('Prf:TipExe', 15)
        w.wPrcExn = 0.0
        w.wPrcExn11 = 0.0
        if self.PRF_Exn_Sem <= 0:
            self.PRF_Exn_Sem = 25.0
        self.t('')
        self.t(" VerPorcExc Prf:Exn_Sem ", plain(self.PRF_Exn_Sem), " Prf:TipExe ",
               self.Prf_TipExe)
        w.wPrcExn = self.PRF_Exn_Sem / 100
        if self.RetFechaCorte > 0:
            w.wPrcExn12 = w.wPrcExn
            self.RetExcAnt = float(number_value(self.raw('RetExcAnt')).scaleb(-2))
            w.wPrcExn11 = self.RetExcAnt
            self.t(" VerPorcExc PrfRetExcAnt ", plain(self.RetExcAnt), " wPrcExn$ ",
                   plain(w.wPrcExn), " wPrcExn11$ ", plain(w.wPrcExn11), " wPrcExn12$ ",
                   plain(w.wPrcExn12))

    def ded_sal(self):
        w, e = self.W, self.E
        sen = e.F_ANTIGUEDAD
        g = self.text('PrfAgrup_Cpt_Sl', 4)
        self.Prf_VaribSldObl = self.text('Prf:VaribSldObl', 35)
        self.Prf_Fechaini = self.whole('Prf:Fechaini')
        self.Prf_Fechafin = self.whole('Prf:Fechafin')
        self.Prf_NoVerAnt = self.text('Prf:NoVerAnt', 5)
        self.Prf_SldVlrCero = self.text('Prf:SldVlrCero', 5)
        self.Prf_VerPerAct = self.text('Prf:VerPerAct', 4)
        self.t(" Para el Empleado ", clip(e.EMPLEADO), " EN DED_SAL Prf:Fechaini ",
               d6(self.Prf_Fechaini), " Prf:Fechafin ", d6(self.Prf_Fechafin), " F_I$ ",
               d6(w.F_I), " LOC:F_FIN ", d6(self.F_FIN), " Prf:VaribSldObl ",
               clip(self.Prf_VaribSldObl), " Prf:NoVerAnt ", self.Prf_NoVerAnt,
               " Prf:VerPerAct ", self.Prf_VerPerAct)
        if self.Prf_Fechaini <= 0:
            self.Prf_Fechaini = int(w.F_I)
        w.F_I_SALUD = float(self.Prf_Fechaini)
        if self.Prf_Fechafin <= 0:
            self.Prf_Fechafin = self.F_FIN
        self.Prf_FechainiO = self.Prf_Fechaini
        if clip(self.Prf_NoVerAnt) == 'S':
            if sen > self.Prf_FechainiO and sen < self.Prf_Fechafin:
                self.Prf_Fechaini = sen
                self.MOVDENSAL = 1
        else:
            if sen > self.Prf_Fechaini:
                self.Prf_Fechaini = sen
                self.MOVDENSAL = 1
                if clip(self.Prf_VerPerAct) == 'S' and sen > self.Prf_Fechafin:
                    self.Prf_Fechafin = self.whole('Prf:FechafinN')
        self.t(" NUEVA POR INGRESO Prf:Fechaini ", d6(self.Prf_Fechaini), " Prf:FechainiO ",
               d6(self.Prf_FechainiO), " Prf:Fechafin ", d6(self.Prf_Fechafin),
               " EMP:F_ANTIGUEDAD ", d6(sen), " LOC:MOVDENSAL ", self.MOVDENSAL,
               " Prf:VerPerAct ", self.Prf_VerPerAct)
        w.wDedsld = 0.0
        self.t(" PrfAgrup_Cpt_SL ", g, " Prf:VaribSldObl ", self.Prf_VaribSldObl)
        if clip(g) == '':
            return
        w.wDedsld = self.salpro(g, self.Prf_Fechaini, self.Prf_Fechafin)
        self.RPT_BASESAL = N_14_2B.write(w.wDedsld)
        self.t(" DED_SAL Deduciones Salud wDedsld$ ", plain(w.wDedsld), " de Agrupacion ", g,
               " entre el ", d6(self.Prf_Fechaini), " y el ", d6(self.Prf_Fechafin))
        if w.wDedsld <= 0:
            w.wDedsld = 0.0
            if clip(self.Prf_SldVlrCero).upper() != 'S':
                return
            self.t(" DED_SAL Deduciones Salud wDedsld$ EN cERO SE continua el proceso")
        self.t(" Antes de REV_DENOM wDedsld$ ", plain(w.wDedsld), " Denom_3$ ", plain(w.Denom_3),
               " RteBaseMes ", self.RteBaseMes)
        self.rev_denom()
        w.wDedsld = divide(w.wDedsld, w.Denom_3)
        self.t(" Despues de REV_DENOM wDedsld$ ", plain(w.wDedsld), " divisor ", plain(w.Denom_3),
               " RteBaseMes ", self.RteBaseMes)
        self.actualiza_vari()

    def actualiza_vari(self):
        w, e = self.W, self.E
        R = self.RetSinActEMP
        self.t(" INICIA ACTUALIZA_VARI Despues Deduciones Salud ", plain(w.wDedsld),
               " Prf:VaribSldObl ", self.Prf_VaribSldObl, " RetSinActEMP ", R)
        if clip(self.Prf_VaribSldObl) == '':
            return
        if clip(R).upper() == 'S':
            self.t(" No graba Variable de empleado para Salud porque no es permitido actualizar"
                   " RetSinActEMP ", R)
            return
        w.VALOR_SALUD = w.wDedsld
        code = clip(e.EMPLEADO)
        name = clip(clip(self.Prf_VaribSldObl)[:20])
        row = self.con.execute(
            "SELECT rowid FROM EMV WHERE rtrim(EMPLEADO) = ? AND rtrim(VARIABLE) = ?",
            (code, name)).fetchone()
        value = plain(w.VALOR_SALUD)
        if row is None:
            self.con.execute("INSERT INTO EMV (EMPLEADO, VARIABLE, VALOR, COD_NOM) VALUES (?,?,?,?)",
                             (code, name, value, clip(e.COD_NOM)))
            self.t(" ADD EMPV ", e.EMPLEADO, " VALOR SALUD ", plain(w.VALOR_SALUD), " ERROR ", "",
                   " ", "", " RetSinActEMP ", R)
        else:
            self.con.execute("UPDATE EMV SET VALOR = ? WHERE rowid = ?", (value, row[0]))
            self.t(" PUT EMPV ", e.EMPLEADO, " VALOR SALUD ", plain(w.VALOR_SALUD),
                   " RetSinActEMP ", R)
        self.t(" FIN ACTUALIZA_VARI EMPLEADO ", e.EMPLEADO, " VALOR SALUD ",
               plain(w.VALOR_SALUD), " Prf:VaribSldObl ", self.Prf_VaribSldObl,
               " RetSinActEMP ", R)

    def var_trab(self):
        w, e = self.W, self.E
        self.t('')
        self.t(" VAR_TRAB PRF:Vrb_Sld ", self.PRF_Vrb_Sld, " PRF:N_Var_Trab ",
               self.PRF_N_Var_Trab, " PRF:Vrb_Dep ", self.PRF_Vrb_Dep)
        if self.PRF_Vrb_Sld > 0:
            self.var_salud()
        if self.PRF_N_Var_Trab > 0:
            self.var_vivienda()
        if self.PRF_Vrb_Dep > 0:
            self.var_depend()

    def var_salud(self):
        w, e = self.W, self.E
        w.DedSld = self.store.worker_variable(e.EMPLEADO, self.PRF_Vrb_Sld & 0xFF)
        self.t(" VARIABLE SALUD ", self.PRF_Vrb_Sld, " VALOR ", plain(w.DedSld))
        if w.DedSld <= 0:
            return
        w.DedSld = w.DedSld * w.Denom_2
        self.t(" NUEVA VARIABLE SALUD ", self.PRF_Vrb_Sld, " VALOR ", plain(w.DedSld),
               " DENOM_2$ ", plain(w.Denom_2))
        self.t(" TOPE SALUD, DedSld$ ", plain(w.DedSld))
        if w.DedSld <= 0:
            return
        raw = self.raw('TopSalud')
        self.TopSalud = amount(raw)
        if number_value(raw) <= 0:
            self.TopSalud = 16 * w.Denom_2
        self.t(" Nuevo TopSalud ", plain(self.TopSalud), " DENOM_2$ ", plain(w.Denom_2))
        self.t("     Variable de Salud  ", plain(w.DedSld), " TopSalud ", plain(self.TopSalud))
        self.TopSalud = self.TopSalud * self.RetVlrUVT
        self.t("     Variable de Salud  ", plain(w.DedSld), " TopSalud ", plain(self.TopSalud),
               " valor uvt ", plain(self.RetVlrUVT))
        if self.TopSalud > 0 and self.TopSalud < w.DedSld:
            w.DedSld = self.TopSalud
            self.t("     Variable de Salud despues de Tope ", plain(w.DedSld), " TopSalud ",
                   plain(self.TopSalud))

    def var_vivienda(self):
        w, e = self.W, self.E
        w.DedViv = self.store.worker_variable(e.EMPLEADO, self.PRF_N_Var_Trab & 0xFF)
        self.t(" VARIABLE VIVIENDA ", self.PRF_N_Var_Trab, " VALOR ", plain(w.DedViv),
               " Denom_1$ ", plain(w.Denom_1))
        if w.DedViv <= 0:
            return
        # housing paid in the housing group replaces the declared value
        g = self.text('RetAgrupBaseViv', 4)
        if clip(g) != '':
            w.wVivieda = self.salpro(g, w.F_I, self.F_FIN)
            if w.wVivieda > 0:
                w.DedViv = divide(w.wVivieda, w.Denom_1)
                self.t(" Buscar Base de Vivienda por Agrupacion ", g, " wVivieda$ ",
                       plain(w.wVivieda), " DedViv$ ", plain(w.DedViv), " Denom_1$ ",
                       plain(w.Denom_1))
        if w.DedViv > 0:
            self.RetTopViv = self.amount('RetTopViv')
            if self.RetTopViv <= 0:
                self.RetTopViv = self.RetVlrUVT * 100
            self.t(" TOPE DE VIVIENDA, DedViv$ ", plain(w.DedViv), " PrfTopViv ",
                   plain(self.RetTopViv))
            if self.RetTopViv < w.DedViv:
                w.DedViv = self.RetTopViv
                self.t(" DESPUES DE VERIFICAR TOPE DE VIVIENDA, DedViv$ ", plain(w.DedViv),
                       " RetTopViv ", plain(self.RetTopViv))
        w.DedViv = w.DedViv * w.Denom_2
        self.t(" NUEVA VARIABLE VIVIENDA ", plain(w.DedViv), " Denom_2$ ", plain(w.Denom_2))
        self.t(" Deducible Vivienda ", plain(w.DedViv))

    def var_depend(self):
        w, e = self.W, self.E
        w.Dependiente = self.store.worker_variable(e.EMPLEADO, self.PRF_Vrb_Dep & 0xFF)
        self.t(" VARIABLE DEPENDIENTES ", self.PRF_Vrb_Dep, " Valor ", plain(w.Dependiente))
        if w.Dependiente <= 0:
            return
        top_raw = self.raw('TopDepend')
        porc_raw = self.raw('PorcDep')
        self.TopDepend = amount(top_raw)
        self.PorcDep = float(number_value(porc_raw).scaleb(-2))
        self.Ret_DenDep = self.text('Ret:DenDep', 4)
        self.t(" RteBaseMes ", self.RteBaseMes, " TopDepend ", plain(self.TopDepend),
               " DENOM_4$ ", plain(w.Denom_4))
        if number_value(top_raw) <= 0:
            self.TopDepend = 32 * w.Denom_2
        self.t(" Nuevo TopDepend ", plain(self.TopDepend), " DENOM_2$ ", plain(w.Denom_2))
        if number_value(porc_raw) <= 0:
            self.PorcDep = 0.1
        if clip(self.Ret_DenDep) == '':
            self.Ret_DenDep = fit('DV', 4)
        self.t("    Total de Ingresos Brutos  ", plain(self.ING_BRUT), " DENOM_1$ ",
               plain(w.Denom_1), " DENOM_2$ ", plain(w.Denom_2), " DENOM_3$ ", plain(w.Denom_3),
               " DENOM_4$ ", plain(w.Denom_4), " Ret:DenDep ", self.Ret_DenDep)
        w.Dependiente = self.ING_BRUT * self.PorcDep
        self.t("    Variable de Dependientes  ", plain(w.Dependiente), " TopDepend ",
               plain(self.TopDepend), " Ingresos brutos ", plain(self.ING_BRUT), " PorcDep ",
               plain(self.PorcDep))
        self.TopDepend = self.TopDepend * self.RetVlrUVT
        self.t("    Variable de Dependientes  ", plain(w.Dependiente), " TopDepend ",
               plain(self.TopDepend), " valor uvt ", plain(self.RetVlrUVT))
        if self.TopDepend > 0 and self.TopDepend < w.Dependiente:
            w.Dependiente = self.TopDepend
            self.t("    Variable de Dependientes Final despues de Tope ", plain(w.Dependiente),
                   " TopDepend ", plain(self.TopDepend))

    def calculaSalExc(self):
        w = self.W
        base = readf(self.LOC_BASE_EXN)
        w.SalExcento = base * w.wPrcExn
        self.PrfTopeExn1 = 0.0
        self.PrfTopeExn2 = 0.0
        self.t(" CalculaSalExc Exento ", plain(w.SalExcento), " Base ", self.LOC_BASE_EXN,
               " % exento ", plain(w.wPrcExn))
        self.RetTopeExn = float(number_value(self.raw('RetTopeExn')) * 100)
        self.t(" VerTope RetTopeExn ", plain(self.RetTopeExn), " Base ", self.LOC_BASE_EXN,
               " SalExcento$ ", plain(w.SalExcento), " PrfTopeExn1 ", plain(self.PrfTopeExn1),
               " PrfTopeExn2 ", plain(self.PrfTopeExn2))
        if self.PrfFechaCorteE <= 0:
            self.convertido_anual()
        else:
            prev = int(number_value(self.ANO)) - 1
            self.RetVlrUVT1 = self.store.tax_param('UVT', str(prev))
            self.t(" VerTope RetVlrUVT1 ", plain(self.RetVlrUVT1), " SYF:ANO - 1 ", prev)
            if self.RetVlrUVT1 <= 0:
                self.always("Tabla ESSO RetVlrUVT1 No encontrado , para el AÑO SYF:ANO - 1  ",
                            prev)
                self.convertido_anual()
            else:
                self.fecha_corte()
                self.PrfTopeExn1 = self.RetVlrUVT1 * 240
                self.PrfTopeExn2 = self.RetVlrUVT * 240
                self.t(" PrfTopeExn1 ", plain(self.PrfTopeExn1), " RetVlrUVT1 ",
                       plain(self.RetVlrUVT1), " PrfTopeExn2 ", plain(self.PrfTopeExn2),
                       " RetVlrUVT ", plain(self.RetVlrUVT), " DenomExc1$ ", plain(w.DenomExc1),
                       " DenomExc2$ ", plain(w.DenomExc2))
                self.PrfTopeExn1 = self.PrfTopeExn1 * w.DenomExc1
                self.PrfTopeExn2 = self.PrfTopeExn2 * w.DenomExc2
                self.RetTopeExn = self.PrfTopeExn1 + self.PrfTopeExn2
                self.t(" PrfTopeExn1 ", plain(self.PrfTopeExn1), " PrfTopeExn2 ",
                       plain(self.PrfTopeExn2), " RetVlrUVT ", plain(self.RetVlrUVT),
                       " DenomExc1$ ", plain(w.DenomExc1), " DenomExc2$ ", plain(w.DenomExc2),
                       " PrfTopeExn ", plain(self.RetTopeExn))
            self.t(" RetTopeExn ", plain(self.RetTopeExn), " RetVlrUVT ", plain(self.RetVlrUVT),
                   " RteBaseMes ", self.RteBaseMes, " Denom_2$ ", plain(w.Denom_2), " Denom_4$ ",
                   plain(w.Denom_4))
        if base > 0:
            if self.RetTopeExn <= w.SalExcento:
                w.SalExcento = self.RetTopeExn
            self.t(" Fin CalculaSalExc Exento Total ", plain(w.SalExcento), " Base Exento ",
                   self.LOC_BASE_EXN, " tipo Tope : RetTpTopeExn ", " % exento ",
                   plain(w.wPrcExn))

    def convertido_anual(self):
        w = self.W
        if self.RetTopeExn <= 0:
            self.RetTopeExn = self.RetVlrUVT * 240
        self.t(" RetTopeExn ", plain(self.RetTopeExn), " RetVlrUVT ", plain(self.RetVlrUVT),
               " RteBaseMes ", self.RteBaseMes, " Denom_2$ ", plain(w.Denom_2), " Denom_4$ ",
               plain(w.Denom_4))
        self.RetTopeExn = self.RetTopeExn * w.Denom_4
        self.t(" CONVERTIDO ANUAL PrfTopeExn ", plain(self.RetTopeExn))

    def fecha_corte(self):
        w = self.W
        pfce = self.PrfFechaCorteE
        w.DenomExc1 = 0.0
        w.DenomExc2 = 0.0
        self.t(" FECHA_CORTE PrfFechaCorteE ", d6(pfce), " F_I$ ", d6(w.F_I), " LOC:F_FIN ",
               d6(self.F_FIN), " Denom_4$ ", plain(w.Denom_4))
        w.DIAS = float(days360(int(w.F_I), pfce))
        w.MesesExc1 = w.DIAS / 30
        w.DenomExc1 = w.MesesExc1 * w.Denom_4 / 12
        if w.DenomExc1 <= 0:
            w.DenomExc1 = 0.0
        w.DenomExc2 = w.Denom_4 - w.DenomExc1
        self.t(" MesesExc1$ ", plain(w.MesesExc1), " DIAS$ ", plain(w.DIAS), " PrfFechaCorteE ",
               d6(pfce), " F_I$ ", d6(w.F_I), " Denom_4$ ", plain(w.Denom_4), " DenomExc1$ ",
               plain(w.DenomExc1), " DenomExc2$ ", plain(w.DenomExc2))

    def ubica_rft(self):
        w, e = self.W, self.E
        self.RPT_RFTE_ANT = N7_2.write(e.PORC_RFTE)
        self.RPT_RFTE_ACT = N7_2.write(0)
        w.wBaseconvertir = divide(readf(self.RPT_BASE_GRAV), w.Denom_1)
        # BASE_TABLA
        self.TasaMarginal = self.DescuentoUVT = self.AdicionUVT = self.Tarifa = 0.0
        q = dec15(divide(w.wBaseconvertir, self.RetVlrUVT))
        w.BaseTabla = float(q.quantize(Decimal('0.01'), rounding=ROUND_HALF_UP))
        row = self.store.tax_row(self.PRF_Clase_TImp, w.BaseTabla)
        w.w_TImp = 1 if row is not None else 0
        if row is not None:
            self.TIM = row
        self.t(" Base de Tabla ", plain(w.BaseTabla), " wBaseconvertir$  ",
               plain(w.wBaseconvertir), " w_TImp#  ", int(w.w_TImp), " PRF:Clase_TImp ",
               self.PRF_Clase_TImp, " VlrUVT ", plain(self.RetVlrUVT))
        if w.w_TImp > 0:
            self.TasaMarginal = self.TIM[0] / 100
            self.DescuentoUVT = self.TIM[1]
            self.AdicionUVT = self.TIM[2]
            w.Impuesto = (w.BaseTabla - self.DescuentoUVT) * self.TasaMarginal + self.AdicionUVT
            self.Tarifa = divide(w.Impuesto, w.BaseTabla) * 100
            self.t(" Base de Tabla ", plain(w.BaseTabla), " Tasa Marginal  ",
                   plain(self.TasaMarginal), " Descuento UVT  ", plain(self.DescuentoUVT),
                   " Adicion UVT ", plain(self.AdicionUVT), " Impuesto$ ", plain(w.Impuesto),
                   " Tarifa ", plain(self.Tarifa), " VlrUVT ", plain(self.RetVlrUVT))
        self.RPT_BASE = N_14_2B.write(w.BaseTabla)
        self.RPT_RFTE_ACT = N7_2.write(self.Tarifa)
        self.t(" Ubica_RFT % Retencion  ", self.RPT_RFTE_ACT, " tasa marginal Variable 1 Tabla ",
               plain(self.TIM[0]), " el descuento de UVT Variable 2 Tabla ", plain(self.TIM[1]),
               " las UVT a adicionar Variable 3 Tabla ", plain(self.TIM[2]), " Impuesto$ ",
               plain(w.Impuesto), " RPT:Base ", self.RPT_BASE)

    # -- decision ----------------------------------------------------------
    def decision(self):
        w, e = self.W, self.E
        R = lambda: self.RetSinActEMP
        self.t(" Despues de politica ERR# ", int(w.ERR), " Sin Actualizar EMP ", clip(R()),
               " % Ret Actual ", self.RPT_RFTE_ACT, " Procedimiento anterior ", e.Procedimto,
               " RetSemPm1Ps4 ", self.RetSemPm1Ps4)
        if w.ERR > 0:
            self.always(" ERR# Despues de politica ", int(w.ERR), " RetSinActEMP ", clip(R()),
                        " % Ret Actual ", self.RPT_RFTE_ACT, " Procedimiento anterior ",
                        e.Procedimto)
            return
        rule = clip(self.RetSemPm1Ps4).upper()
        month = calendar(self.GLO_F_I)[1]
        if e.Procedimto == '1':
            if rule == 'N':
                if readf(self.RPT_RFTE_ACT) > 0 and clip(R()).upper() in ('S', 'V'):
                    self.RPT_RFTE_ACT = N7_2.write(0)
            elif rule == 'A':
                self.t(" RetSinActEMP ", R())
                if readf(self.RPT_RFTE_ACT) > 0:
                    if clip(R()).upper() == 'S':
                        self.RPT_RFTE_ACT = N7_2.write(0)
                        self.PROCEDIMTO2 = '1'
                    else:
                        self.PROCEDIMTO2 = '2'
            elif rule == 'E':
                self.t(" RetSemPm1Ps4 Por E RetSinActEMP ", R(), " month(GLO:F_I) ", month,
                       " RPT:RFTE_ACT ", self.RPT_RFTE_ACT)
                if month == 12:
                    self.PROCEDIMTO2 = '2'
                else:
                    self.RPT_RFTE_ACT = N7_2.write(0)
                    self.PROCEDIMTO2 = '1'
                    self.t(" RetSinActEMP ", R())
                self.t(" RetSemPm1Ps4 Por E RetSinActEMP ", R(), " LOC:PROCEDIMTO2 ",
                       self.PROCEDIMTO2, " RPT:RFTE_ACT ", self.RPT_RFTE_ACT)
        self.export_line()
        w.NumProcesados += 1
        self.t(" PARA ACTUALIZAR EMP RetSinActEMP ", R(), " RetSinActEMPOrg ",
               self.RetSinActEMPOrg, " RPT:RFTE_ACT ", self.RPT_RFTE_ACT, " LOC:PROCEDIMTO2 ",
               self.PROCEDIMTO2)
        if clip(R()).upper() in ('S', 'V'):
            return
        porc = readf(self.RPT_RFTE_ACT)
        self.con.execute("UPDATE EMP SET PORC_RFTE = ?, PROCEDIMTO = '2' WHERE EMPLEADO = ?",
                         (porc, e.code_raw))
        self.PROCEDIMTO2 = '2'
        self.t(" ACTUALIZANDO EMP RetSinActEMP ", R(), " RetSinActEMPOrg ", self.RetSinActEMPOrg,
               " RPT:RFTE_ACT ", self.RPT_RFTE_ACT, " LOC:PROCEDIMTO2 ", self.PROCEDIMTO2)

    def export_line(self):
        e = self.E
        def again(text, pic):
            return pic.write(read_pic(text))
        cols = [clip(e.EMPLEADO), clip(self.APENMB), clip(self.PROCEDIMTO), clip(self.PROCEDIMTO2),
                again(self.RPT_RFTE_ANT, N5_2), again(self.RPT_RFTE_ACT, N5_2),
                again(self.RPT_SALARIO, N13), again(self.RPT_OTROS_ING, N13),
                again(self.RPT_DED_OBL, N12), again(self.RPT_VAR_VIV, N10),
                again(self.RPT_VAR_SAL, N10), again(self.RPT_VAR_DEP, N10),
                again(self.RPT_BASESAL, N12), again(self.RPT_OTROS_ING, N13),
                again(self.RPT_BASE_GRAVA, N15_2), again(self.RPT_SLR_EXN, N15),
                again(self.RPT_BASE_GRAV, N15_2), again(self.RPT_BASE_GRAVM, N15_2),
                again(self.RPT_BASE, N15_2), d6(e.F_ANTIGUEDAD), again(self.LOC_DENOM_1, N5_2)]
        self.export.append(self.export_record(cols))


def run_reference(db, concept, desde, hasta, ano=None, filtro='', usuario='nomina',
                  instalacion='./', version=''):
    """Runs the model on the database (which it changes as the run would)."""
    con = sqlite3.connect(db)
    try:
        r = Run(con, concept, desde, hasta, ano, filtro, usuario, instalacion, version)
        # The command refuses a concept without any policy setting before the
        # run starts: usage error, nothing written.
        if con.execute("SELECT 1 FROM POLITICA WHERE rtrim(CONCEPTO) = rtrim(?)",
                       (concept,)).fetchone() is None:
            r.exit_status = 2
            return r
        r.run()
        con.commit()
    finally:
        con.close()
    return r


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument('--db', required=True)
    p.add_argument('--concepto', required=True)
    p.add_argument('--desde', required=True)
    p.add_argument('--hasta', required=True)
    p.add_argument('--ano')
    p.add_argument('--filtro', default='')
    p.add_argument('--usuario', default='nomina')
    p.add_argument('--instalacion', default='./')
    p.add_argument('--version-texto', default='')
    a = p.parse_args(argv)
    r = run_reference(a.db, a.concepto, a.desde, a.hasta, a.ano, a.filtro, a.usuario,
                      a.instalacion, a.version_texto)
    print('--- log')
    for line in r.log:
        print(line)
    print('--- export')
    for line in r.export:
        print(line)
    return 0


if __name__ == '__main__':
    sys.exit(main())
