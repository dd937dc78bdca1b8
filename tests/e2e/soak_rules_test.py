#!/usr/bin/env python3
"""The purchase soak's own rules (scripts/soak): what counts as lost, double-credited,
unfinished or reported twice, and that a round's schedule follows from its seed alone."""

import importlib.machinery
import importlib.util
import json
import os
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
_loader = importlib.machinery.SourceFileLoader("soak", os.path.join(ROOT, "scripts", "soak"))
_spec = importlib.util.spec_from_loader("soak", _loader)
soak = importlib.util.module_from_spec(_spec)
_loader.exec_module(soak)


def payload(order):
    return json.dumps({"price": "0.99", "orderId": order, "userId": "u1", "currency": "USD"}, indent=2)


def charge(tid, order, product="gems.60"):
    return {"transactionId": tid, "productId": product, "applicationUsername": payload(order)}


def order(oid, state):
    return {"order_id": oid, "game_order_id": "g-" + oid, "product_id": "gems.60", "state": state}


def receipt(oid, tid, valid=1):
    return {"order_id": oid, "transaction_id": tid, "product_id": "gems.60", "valid": valid}


class TallyTest(unittest.TestCase):
    def test_each_rule_counts_what_it_names_and_nothing_else(self):
        clean = {"issued": [{"transactionId": "1"}], "charges": [charge("1", "A")], "orders": [order("A", 1)],
                 "receipts": [receipt("A", "1")], "unfinished": [], "waiting": [], "reports": {"A": 1}}
        cases = [
            ("paid once, credited once, told once", {}, {}),
            ("a charge that credited nothing", {"orders": [order("A", 0)], "receipts": [], "reports": {}},
             {"lost": 1}),
            ("a refused receipt row credits nothing", {"orders": [order("A", -1)], "receipts": [receipt("A", "1", 0)],
                                                       "reports": {}}, {"lost": 1}),
            ("a charge credited to an order it was not bought for",
             {"orders": [order("A", 0), order("B", 1)], "receipts": [receipt("B", "1")], "reports": {"B": 1}},
             {"lost": 1, "double-credited": 1}),
            ("a charge whose payment text was lost credits the order it was matched to",
             {"charges": [{"transactionId": "1", "productId": "gems.60"}], "orders": [order("B", 1)],
              "receipts": [receipt("B", "1")], "reports": {"B": 1}}, {}),
            ("two charges for one order, one credited", {"issued": [{"transactionId": "1"}, {"transactionId": "2"}],
                                                         "charges": [charge("1", "A"), charge("2", "A")]},
             {"lost": 1}),
            ("one charge crediting two orders",
             {"orders": [order("A", 1), order("B", 1)], "receipts": [receipt("A", "1"), receipt("B", "1")],
              "reports": {"A": 1, "B": 1}}, {"double-credited": 1}),
            ("an order paid by a transaction the store never charged",
             {"orders": [order("A", 1), order("B", 1)], "receipts": [receipt("A", "1"), receipt("B", "9")],
              "reports": {"A": 1}}, {"double-credited": 1}),
            ("an order paid without any receipt", {"orders": [order("A", 1), order("B", 1)]},
             {"double-credited": 1}),
            ("a refunded purchase is no charge", {"issued": [{"transactionId": "1", "refunded": True}],
                                                  "orders": [order("A", 0)], "receipts": [], "reports": {}}, {}),
            ("a transaction left in the queue", {"unfinished": [{"transactionId": "1", "state": 1}]},
             {"unfinished": 1}),
            ("an interrupted purchase still waiting", {"waiting": [{"productId": "gems.60"}]}, {"unfinished": 1}),
            ("success told three times", {"reports": {"A": 3}}, {"double reports": 2}),
            ("success told for an order never credited", {"reports": {"A": 1, "B": 1}}, {"false reports": 1}),
            ("a purchase never reported is no fault of the ledger", {"reports": {}}, {}),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                given = dict(clean, **change)
                counts, problems = soak.tally(given["issued"], given["charges"], given["orders"], given["receipts"],
                                              given["unfinished"], given["waiting"], given["reports"])
                self.assertEqual(counts, dict({k: 0 for k in soak.COUNTS}, **expected))
                self.assertEqual(bool(problems), bool(expected), problems)  # each count says why


class ScheduleTest(unittest.TestCase):
    def test_a_round_is_its_seed(self):
        a = soak.make_schedule(7, drop=True, quick=False)
        self.assertEqual(json.dumps(a), json.dumps(soak.make_schedule(7, drop=True, quick=False)))
        self.assertNotEqual(json.dumps(a), json.dumps(soak.make_schedule(8, drop=True, quick=False)))

    def test_switches_leave_fault_kinds_out(self):
        cases = [("quick: nothing past the time-out", dict(drop=True, quick=True), "verify past time-out"),
                 ("no drop: no dropped answers", dict(drop=False, quick=False), "dropped")]
        for name, flags, kind in cases:
            with self.subTest(name):
                names = [n for seed in range(1, 300) for run in soak.make_schedule(seed, **flags)["runs"]
                         for n, _ in run["faults"]]
                self.assertTrue(names)
                self.assertFalse([n for n in names if kind in n])

    def test_every_fault_kind_and_kill_moment_is_drawn(self):
        faults, moments, logins = set(), set(), set()
        for seed in range(1, 300):
            sched = soak.make_schedule(seed, drop=True, quick=False)
            for run in sched["runs"]:
                faults.update(n for n, _ in run["faults"])
                logins.add(run["login"])
                if run["kill"]:
                    moments.add(run["kill"]["moment"])
                    self.assertLess(run["kill"]["purchase"], len(run["purchases"]))
                for b in (run["store"].get("products") or {}).values():
                    faults.add("store " + b["outcome"])
            logins.add(sched["settle"]["login"])
        self.assertEqual(moments, set(soak.KILL_MOMENTS))
        self.assertEqual(logins, {"first", "token", "second", "back"})
        for kind in ("verify 503", "verify slow", "verify refused", "verify past time-out", "verify dropped",
                     "verify answer dropped", "order state 503", "order state refused", "order state dropped",
                     "create order 503", "store defer", "store interrupt"):
            self.assertIn(kind, faults)

    def test_the_other_account_is_always_switched_back(self):
        for seed in range(1, 300):
            sched = soak.make_schedule(seed, drop=True, quick=True)
            logins = [r["login"] for r in sched["runs"]] + [sched["settle"]["login"]]
            self.assertEqual(logins[0], "first")
            for i, mode in enumerate(logins):
                if mode == "second":
                    self.assertEqual(logins[i + 1], "back", (seed, logins))


if __name__ == "__main__":
    unittest.main()
