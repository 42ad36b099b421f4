#!/usr/bin/env python3
"""Seeded random payrolls for the differential test.

fill(db, seed) writes one small payroll into a database that `kvpl3 init` made
(employees, payments in concept groups, absences, worker variables, the policy
record, system values, tax table and UVT values, and the concept's settings
with edge values) and returns the options of the run to make on it.
Run as a script it prints the SQL of a payroll instead.
"""

import argparse
import datetime
import random
import sqlite3
import sys

UVT = {2022: 38004, 2023: 42412, 2024: 47065, 2025: 49799, 2026: 52374}
TABLE = [(0, 95, 0, 0, 0), (95, 150, 19, 95, 0), (150, 360, 28, 150, 10),
         (360, 640, 33, 360, 69), (640, 945, 35, 640, 162), (945, 2300, 37, 945, 268),
         (2300, None, 39, 2300, 770)]
GROUPS = [('INGR', 'SAL'), ('INGR', 'EXT'), ('PENS', 'PEN'), ('PENS', 'FSP'),
          ('SALU', 'SLD'), ('DSAL', 'DSL'), ('BONO', 'BON'), ('BBAS', 'SAL'), ('BBAS', 'BON'),
          ('OTRO', 'OTR'), ('BAS2', 'B2'), ('INTE', 'INT'), ('VIVI', 'VIV'), ('AUSE', 'LNR'),
          ('AUSE', 'INC')]
SURNAMES = ['GÓMEZ PEÑA', 'RODRÍGUEZ', 'NÚÑEZ ÁLVAREZ', 'PÉREZ', 'MARTÍNEZ OCHOA',
            'CASTAÑEDA DE LA TORRE VILLAMIZAR', 'LÓPEZ', 'DÍAZ', "O'NEILL", 'ZAPATA']
NAMES = ['MARÍA JOSÉ', 'JUAN', 'ÁNGELA', 'LUIS FERNANDO', 'SOFÍA', 'ANDRÉS', 'CAMILA',
         'JOSÉ ÑUSTES', '']


def iso(d):
    return d.isoformat()


def add_months(d, n):
    y, m = d.year, d.month - 1 + n
    y += m // 12
    m = m % 12 + 1
    last = (datetime.date(y + (m == 12), m % 12 + 1, 1) - datetime.timedelta(days=1)).day
    return datetime.date(y, m, min(d.day, last))


def month_end(d):
    return add_months(d.replace(day=1), 1) - datetime.timedelta(days=1)


def money(rng, low, high):
    value = rng.randint(low, high)
    r = rng.random()
    if r < 0.15:
        return value + rng.choice([0.5, 0.25, 0.37, 0.99, 0.01])
    if r < 0.5:
        return float(value // 1000 * 1000)
    return float(value)


class Payroll:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.seed = seed
        self.rows = []   # (sql, params)

    def add(self, sql, *params):
        self.rows.append((sql, params))

    def pick(self, *choices):
        return self.rng.choice(choices)

    def maybe(self, p):
        return self.rng.random() < p

    def build(self):
        rng = self.rng
        year = self.pick(2025, 2026)
        kind = rng.randrange(5)
        if kind == 0:
            start, end = datetime.date(year - 1, 12, 1), datetime.date(year, 11, 30)
        elif kind == 1:
            start, end = datetime.date(year, 1, 1), datetime.date(year, 12, 31)
        elif kind == 2:
            start, end = datetime.date(year - 1, 6, 1), datetime.date(year, 5, 31)
        elif kind == 3:
            start, end = datetime.date(year, 1, 1), datetime.date(year, 6, 30)
        else:
            start, end = datetime.date(year - 1, 7, 31), datetime.date(year, 7, 31)
        self.start, self.end = start, end
        self.concept = self.pick('RF01', 'RF01', 'RF01', 'RF1', 'R', 'RFTE')
        options = {'concepto': self.concept, 'desde': iso(start), 'hasta': iso(end),
                   'usuario': self.pick('nomina', 'ana.maria', 'USR01'), 'ano': None,
                   'filtro': '', 'version': ''}
        if self.maybe(0.2):
            options['ano'] = str(end.year)
        elif self.maybe(0.04):
            options['ano'] = str(end.year - 1)
        if self.maybe(0.2):
            options['version'] = self.pick('V 2.1', 'Prueba ñandú ', 'X')
        if self.maybe(0.02):
            options[self.pick('desde', 'hasta')] = ''
        # tax values and table
        missing_prev = self.maybe(0.15)
        missing_year = self.maybe(0.03)
        for y, v in UVT.items():
            if y == end.year - 1 and missing_prev:
                continue
            if y == end.year and missing_year:
                continue
            self.add("INSERT INTO PARAM_TRIB (NOMBRE, ANO, VALOR) VALUES ('UVT', ?, ?)", y, v)
        for row in TABLE:
            self.add("INSERT INTO TABLA_IMP (CLASE, DESDE, HASTA, TASA, RESTA_UVT, SUMA_UVT) "
                     "VALUES ('01', ?, ?, ?, ?, ?)", *row)
        # a class with a gap between its rows and a row with an empty rate
        for row in ((0, 50, 0, 0, 0), (120, 400, 20, 120, 3.5), (400, None, 31.5, 400, None)):
            self.add("INSERT INTO TABLA_IMP (CLASE, DESDE, HASTA, TASA, RESTA_UVT, SUMA_UVT) "
                     "VALUES ('02', ?, ?, ?, ?, ?)", *row)
        for g, c in GROUPS:
            self.add("INSERT INTO AGRUPACION (GRUPO, CONCEPTO) VALUES (?, ?)", g, c)
        self.add("INSERT INTO TNM (TNMLLAVE, NOMBRE) VALUES ('Q1', 'Quincenal')")
        self.add("INSERT INTO TNM (TNMLLAVE, NOMBRE) VALUES ('M1', 'Mensual')")
        if not self.maybe(0.02):
            self.add("INSERT INTO PRF (CLASE_TIMP, N_VAR_TRAB, VRB_SLD, PRC_OBL, EXN_SEM) "
                     "VALUES (?, ?, ?, ?, ?)",
                     self.pick('01', '01', '01', '02', '03'), self.pick(0, 2, 2, 258, 65538),
                     self.pick(0, 1, 1, 257), self.pick(0, 30, 25.5, 5, 30),
                     self.pick(0, 25, 30, -1, 25, 12.345))
            if self.maybe(0.05):
                self.add("INSERT INTO PRF (CLASE_TIMP, N_VAR_TRAB, VRB_SLD, PRC_OBL, EXN_SEM) "
                         "VALUES ('02', 0, 0, 0, 10)")
        if not self.maybe(0.02):
            self.add("INSERT INTO VSY (SAL_MIN_LEGA, SAL_MIN_EMPR, SAL_MIN_CONV, PORC_SAL_INT, "
                     "REL_SALIN) VALUES (?, ?, ?, ?, ?)",
                     1423500, self.pick(1423500, 1600000), self.pick(1423500, 1750905.5),
                     self.pick(30, 30, 0, 25.5), self.pick('IN', 'IN', ''))
        employees = self.employees()
        self.settings(employees)
        r = rng.random()
        if r < 0.06:
            options['filtro'] = "EMP.PROCEDIMTO = '2'"
        elif r < 0.1:
            options['filtro'] = "EMPLEADO <> '%s'" % employees[0]
        elif r < 0.12:
            options['filtro'] = "1 = 0"
        elif r < 0.13:
            options['filtro'] = "APELLIDOS <> 'NÚÑEZ ÁLVAREZ'"
        elif r < 0.14:
            # a long condition: the trace line of the statement passes 1500 characters
            options['filtro'] = ' AND '.join("EMPLEADO <> 'NADIE%03d'" % i for i in range(80))
        # Conditions that an engine answers through the code's index, with
        # and without an order of their own.
        elif r < 0.19:
            options['filtro'] = "EMP.EMPLEADO >= '0'"
        elif r < 0.24:
            options['filtro'] = 'EMP.EMPLEADO IN (%s)' % ', '.join(
                "'%s'" % code for code in reversed(employees))
        elif r < 0.28:
            options['filtro'] = "EMP.EMPLEADO >= '0' ORDER BY EMP.APELLIDOS DESC, EMP.EMPLEADO"
        return options

    def day_in(self, a, b):
        return a + datetime.timedelta(days=self.rng.randint(0, max(0, (b - a).days)))

    def seniority(self):
        s, e = self.start, self.end
        r = self.rng.random()
        if r < 0.45:
            return iso(s - datetime.timedelta(days=self.rng.randint(30, 4000)))
        if r < 0.52:
            return iso(s)
        if r < 0.58:
            return iso(s + datetime.timedelta(days=1))
        if r < 0.78:
            return iso(self.day_in(s, e))
        if r < 0.82:
            return iso(month_end(self.day_in(s, e)))
        if r < 0.86:
            return iso(e)
        if r < 0.88:
            return iso(e + datetime.timedelta(days=10))
        if r < 0.94:
            return None
        return self.pick('', '2025-02-30', '1801-01-01', '1800-12-29')

    def employees(self):
        rng = self.rng
        n = rng.randint(1, 6)
        codes = []
        for i in range(n):
            code = self.pick('E%02d' % (i + 1), str(rng.randint(10000000, 1099999999)),
                             'E%02d' % (i + 1), 'EMPLEADO-LARGO-%05d' % i)
            if self.maybe(0.03):
                code = 'E%02d ' % (i + 1)
            if code in codes:
                code = code + 'X'
            codes.append(code)
            proc = self.pick('1', '2', '2', '1', '')
            self.add("INSERT INTO EMP (EMPLEADO, APELLIDOS, NOMBRES, F_ANTIGUEDAD, TIPO_NOM, "
                     "COD_NOM, REL_LABORAL, PROCEDIMTO, PORC_RFTE, FACT_PREST, ESTADO, IND_P_LIQ) "
                     "VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
                     code, self.pick(*(SURNAMES + ['', 'PÉREZ  '])), self.pick(*NAMES),
                     self.seniority(), self.pick('Q1', 'Q1', 'M1', 'X9', 'X9', '', 'Q1234'),
                     self.pick('N1', 'NOM2', ''), self.pick('IN', '01', '01', ''), proc,
                     self.pick(0, 0, round(rng.uniform(0, 25), 2), 4.567, 12.5, 100, -2.5,
                               0.005),
                     self.pick(0, 0, 25, 35.5),
                     ' ' if not self.maybe(0.05) else 'R',
                     '1' if not self.maybe(0.05) else '0')
            self.payments(code)
            self.absences(code)
            self.variables(code)
            if self.maybe(0.25):
                self.add("INSERT INTO EMV (EMPLEADO, VARIABLE, VALOR, COD_NOM) VALUES (?,?,?,?)",
                         code, 'SALUDOBL', '123', 'VIEJO')
        return codes

    def payments(self, code):
        rng = self.rng
        salary = money(rng, 1423500, 45000000)
        if self.maybe(0.05):
            salary = 0.0
        elif self.maybe(0.03):
            salary = money(rng, 900000000, 3000000000)
        elif self.maybe(0.05):
            salary = rng.randint(1500000, 9000000) + 0.005
        first = add_months(self.start.replace(day=1), -2)
        last = add_months(self.end.replace(day=1), 1)
        d = first
        while d <= last:
            half = salary / 2
            mid = d.replace(day=15)
            end = month_end(d)
            for day in (mid, end):
                if salary:
                    self.pay(code, 'SAL', day, round(half, 2))
                    if self.maybe(0.9):
                        self.pay(code, 'PEN', day, round(half * 0.04, 2))
                    if salary > 4 * 1423500 and self.maybe(0.8):
                        self.pay(code, 'FSP', day, round(half * 0.01, 2))
                    if self.maybe(0.85):
                        self.pay(code, 'SLD', day, round(half * 0.04, 2))
            if self.maybe(0.3):
                self.pay(code, 'EXT', self.day_in(d, end), money(rng, 50000, 900000))
            if self.maybe(0.3):
                self.pay(code, 'BON', self.day_in(d, end), money(rng, 100000, 2500000))
            if self.maybe(0.2):
                self.pay(code, 'OTR', self.day_in(d, end), money(rng, 10000, 500000))
            if self.maybe(0.15):
                self.pay(code, 'B2', self.day_in(d, end), money(rng, 10000, 3000000))
            if self.maybe(0.1):
                self.pay(code, 'INT', self.day_in(d, end), money(rng, 1000, 300000))
            if self.maybe(0.2):
                self.pay(code, 'DSL', self.day_in(d, end), money(rng, 10000, 400000))
            if self.maybe(0.15):
                self.pay(code, 'VIV', self.day_in(d, end), money(rng, 100000, 3000000))
            d = add_months(d, 1)
        # payments exactly on the period's edges and adjustments
        for day in (self.start, self.end):
            if self.maybe(0.3):
                self.pay(code, self.pick('SAL', 'BON', 'PEN', 'SLD'), day, money(rng, 1000, 800000))
        if self.maybe(0.1):
            self.pay(code, self.pick('SAL', 'OTR', 'B2', 'INT', 'SLD', 'DSL'),
                     self.day_in(self.start, self.end), -money(rng, 1000, 5000000))
        if self.maybe(0.05):
            self.add("INSERT INTO PAGOS (EMPLEADO, CONCEPTO, FECHA, VALOR) VALUES (?,?,?,?)",
                     code, 'SAL', self.pick(None, ''), 1000000)
        if self.maybe(0.005):
            # a payment whose date is no calendar date, but sorts inside the period as text
            self.add("INSERT INTO PAGOS (EMPLEADO, CONCEPTO, FECHA, VALOR) VALUES (?,?,?,?)",
                     code, 'SAL', '%d-02-30' % self.end.year, 1000000)
            self.add("INSERT INTO PAGOS (EMPLEADO, CONCEPTO, FECHA, VALOR) VALUES (?,?,?,?)",
                     code, 'SAL', iso(self.start), None)

    def pay(self, code, concept, day, value):
        self.add("INSERT INTO PAGOS (EMPLEADO, CONCEPTO, FECHA, VALOR) VALUES (?,?,?,?)",
                 code, concept, iso(day), value)

    def absences(self, code):
        if self.maybe(0.005):
            self.add("INSERT INTO AUSENCIAS (EMPLEADO, CONCEPTO, TIPO, FECHA, DIAS) "
                     "VALUES (?,?,?,?,?)", code, 'LNR', 'M', '%d-02-30' % self.end.year, 7)
        for _ in range(self.rng.choice([0, 0, 1, 2, 3])):
            self.add("INSERT INTO AUSENCIAS (EMPLEADO, CONCEPTO, TIPO, FECHA, DIAS) "
                     "VALUES (?,?,?,?,?)", code, self.pick('LNR', 'INC', 'VAC'),
                     self.pick('M', 'M', 'D', 'M '),
                     iso(self.day_in(self.start - datetime.timedelta(days=20),
                                     self.end + datetime.timedelta(days=5))),
                     self.pick(1, 2, 5, 10, 0.5, 30))

    def variables(self, code):
        rng = self.rng
        if self.maybe(0.5):
            self.add("INSERT INTO VARTRAB (EMPLEADO, NUMERO, VALOR) VALUES (?,?,?)", code, 1,
                     self.pick(250000, 600000, 1200000.5, 0, -5))
        if self.maybe(0.5):
            self.add("INSERT INTO VARTRAB (EMPLEADO, NUMERO, VALOR) VALUES (?,?,?)", code, 2,
                     self.pick(800000, 2500000, 6000000, 0, 1))
        if self.maybe(0.5):
            self.add("INSERT INTO VARTRAB (EMPLEADO, NUMERO, VALOR) VALUES (?,?,?)", code, 3,
                     self.pick(1, 1, 2, 0))

    def date_setting(self):
        s, e = self.start, self.end
        r = self.rng.random()
        if r < 0.15:
            return iso(s - datetime.timedelta(days=self.rng.randint(1, 200)))
        if r < 0.25:
            return iso(s - datetime.timedelta(days=1))
        if r < 0.6:
            return iso(month_end(self.day_in(s, e)))
        if r < 0.75:
            return iso(self.day_in(s, e))
        if r < 0.82:
            return iso(e)
        if r < 0.9:
            return iso(e + datetime.timedelta(days=self.rng.randint(1, 90)))
        if r < 0.95:
            return str((self.day_in(s, e) - datetime.date(1800, 12, 28)).days)
        return self.pick('0', '-3')

    def settings(self, employees):
        end_year = self.end.year
        uvt = UVT.get(end_year, 50000)
        units = ['', 'UVT', 'uvt', 'Convencional', 'LEGAL', 'empresa', 'Informado',
                 'informado ', 'Otro']
        table = {
            'RetDebug': lambda: self.pick(*(['1'] * 14 + ['0', '256', '257', '-1', ' 1 ', '1.9',
                                                          'x', '511', '768'])),
            'RetDebugEmp': lambda: self.pick(self.rng.choice(employees), 'NOEXISTE', 'ÑANDÚ',
                                             self.rng.choice(employees) + '  '),
            'RetSemBas': lambda: self.pick(*(['INGR'] * 12 + ['INGRESOS', '', 'OTRO', 'ingr'])),
            'RetSemPen': lambda: self.pick('PENS', 'PENS', 'PENS', ''),
            'RetSemPm1Ps1': lambda: self.pick('I', 'i', '', 'X'),
            'RetSemPm1Ps2': lambda: self.pick('E', 'e', ''),
            'RetSemPm1Ps3': lambda: self.pick('A', 'a', 'A', 'N', ''),
            # month counts: one and other small values next to the usual 12
            'RetSemDenB': lambda: self.pick(*(['12'] * 8 + ['6', '13', '13', '0', '', ' 12 ',
                                                           '12.7', '-3', '12.', '+12', '1e1',
                                                           '4294967308', '1', '1', '2'])),
            'RetDen1Prop': lambda: self.pick('', 'P', 'p', 'PM', 'PC', 'pm', 'X', 'P ', 'PM',
                                             'PC'),
            'RetSemDenP': lambda: self.pick('', '0', '12', '6', '13', '1', '1', '2', '-1'),
            'RetSemDenS': lambda: self.pick('', '0', '12', '6', '13', '1', '1', '1', '2', '-2'),
            'RetAgTik': lambda: self.pick('BONO', 'BONO', ''),
            'RetAgrupa_2': lambda: self.pick('BAS2', ''),
            'RetAgrupa_Int': lambda: self.pick('INTE', ''),
            'RetSemDenD': lambda: self.pick('', '0', '12', '10', '1', '1', '2', '-1'),
            'RetSinActEMP': lambda: self.pick('S', 's', 'V', 'v', 'N', '', '', 'X', ' S', 'SV'),
            'RetSemPm1Ps4': lambda: self.pick('S', 's', 'C', 'N', 'A', 'A', 'E', 'e', 'X', ''),
            'RettopProc1': lambda: self.pick('', '0', '359', '360', '-5', '400', '4000',
                                             '8589934952'),
            'PRf:NPAG': lambda: self.pick('', '', '', 'S', 's', 'N'),
            'RetAgrupa_Otr': lambda: self.pick('OTRO', 'OTRO', ''),
            'RetTipAu': lambda: self.pick('', 'M', 'D'),
            'RteAgrup_Cpt_Au': lambda: self.pick('AUSE', 'AUSE', ''),
            'RetFechaCorte': self.date_setting,
            'RetSinDivDen': lambda: self.pick('', '', 'S', 's', 'N'),
            'RteBaseMes': lambda: self.pick('', 'M', 'MES', 'Mensual', 'Añoss'),
            'RetVlrUVT': lambda: self.pick(*([str(uvt)] * 10 + ['', '47065.5', '0', '0.25',
                                                               ' %d ' % uvt, '.5'])),
            'RteTopDias': lambda: self.pick('', '0', '180', '360', '90', '30'),
            'Prf:TipCld': lambda: self.pick('', '', 'J', 'j', 'M'),
            'TopDed': lambda: self.pick('', '0', '3800', '100', '2500.5', '-1'),
            'PRF:Vrb_Dep': lambda: self.pick('', '0', '3', '3', '259', '70000', '-65533'),
            'PrfFechaCorteE': self.date_setting,
            'RetTopeExn': lambda: self.pick('', '0', '3', '2400000', '-1', '12.345'),
            'Prf:TipExe': lambda: self.pick('', 'ANUAL', 'Mensual largo de veinte',
                                            'Exención anual con tildes'),
            'RetExcAnt': lambda: self.pick('', '25', '30.5', '0.1'),
            'PrfAgr_Ded_Sl': lambda: self.pick('DSAL', 'DSAL', ''),
            'RetTipDivTik': lambda: self.pick('', '2', '3', '1', ' 2'),
            'RetDivTik': lambda: self.pick('', '', '0', '12', '6.5', '-1', '1', '2', '0.5'),
            'RetAgBaseTik': lambda: self.pick('', 'BBAS', 'BBAS'),
            'RetFactPres': lambda: self.pick('', 'S', 's', 'N'),
            'RetSalTopeBas': lambda: self.pick(*units),
            'RetNSalTopeBas': lambda: self.pick('', '0', '310', '5', '20'),
            'RetTopTik': lambda: self.pick('', '0', '500', '123456789', '0.07', '99999999.99'),
            'RetSalTopeTik': lambda: self.pick(*units),
            'RetNSalTopeTik': lambda: self.pick('', '0', '41', '1', '3'),
            'RetTopeDedObl': lambda: self.pick('', 'S', 's', 'N'),
            'TopDepend': lambda: self.pick('', '0', '32', '10', '-2'),
            'PorcDep': lambda: self.pick('', '0', '10', '15', '7.5', '0.3'),
            'Ret:DenDep': lambda: self.pick('', 'DV', 'XX'),
            'RetTopViv': lambda: self.pick('', '0', '500', '1000000', '4500000'),
            'RetAgrupBaseViv': lambda: self.pick('', 'VIVI'),
            'TopSalud': lambda: self.pick('', '0', '16', '2', '-1'),
            'PrfAgrup_Cpt_Sl': lambda: self.pick('SALU', 'SALU', 'SALU', ''),
            'Prf:VaribSldObl': lambda: self.pick('', 'SALUDOBL', 'SALUDOBL',
                                                 'SALUD_OBLIGATORIA_MENSUAL', 'SaludObl  '),
            'Prf:Fechaini': self.date_setting,
            'Prf:Fechafin': self.date_setting,
            'Prf:NoVerAnt': lambda: self.pick('', 'S', 'S', 's', 'N'),
            'Prf:SldVlrCero': lambda: self.pick('', 'S', 's'),
            'Prf:VerPerAct': lambda: self.pick('', 'S', 's'),
            'Prf:FechafinN': self.date_setting,
        }
        # the health group is usually set, so that most payrolls reach the
        # health average and its denominator
        always = {'RetDebug': 0.9, 'RetSemBas': 0.97, 'RetSemDenB': 0.92, 'RetVlrUVT': 0.95,
                  'RetDebugEmp': 0.1, 'PrfAgrup_Cpt_Sl': 0.85}
        for key, make in table.items():
            if self.maybe(always.get(key, 0.6)):
                value = make()
                self.add("INSERT INTO POLITICA (CONCEPTO, CLAVE, VALOR) VALUES (?,?,?)",
                         self.concept, key, value)
        # a decoy concept with other values, which the run must not read
        for key in ('RetDebug', 'RetSemDenB', 'RetSemBas', 'RetSinActEMP'):
            self.add("INSERT INTO POLITICA (CONCEPTO, CLAVE, VALOR) VALUES ('ZZ99', ?, ?)",
                     key, 'ZZZZ')


def fill(db, seed):
    """Writes the payroll of the seed into db; returns the run's options."""
    p = Payroll(seed)
    options = p.build()
    con = sqlite3.connect(db)
    try:
        for sql, params in p.rows:
            con.execute(sql, params)
        con.commit()
    finally:
        con.close()
    return options


def sql_literal(v):
    if v is None:
        return 'NULL'
    if isinstance(v, (int, float)):
        return repr(v)
    return "'" + str(v).replace("'", "''") + "'"


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument('seed', type=int)
    a = ap.parse_args(argv)
    p = Payroll(a.seed)
    options = p.build()
    print('-- options: %r' % options)
    for sql, params in p.rows:
        parts = sql.split('?')
        out = parts[0]
        for value, rest in zip(params, parts[1:]):
            out += sql_literal(value) + rest
        print(out + ';')
    return 0


if __name__ == '__main__':
    sys.exit(main())
